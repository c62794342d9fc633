#pragma once
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tabulon {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ByteRange {
  off64_t offset;
  off64_t size;
};

struct ReadStreamOptions {
  // Whether the stream may seek relative to the file's end.
  bool seekToEnd = true;
  // Bytes that read as zeros, whatever the file holds.
  std::vector<ByteRange> zeroed;
};

// Opens the file as a read-only stream that reads from its own position, so
// that nothing else moving through the same descriptor can disturb it. Null
// when the file cannot be opened.
FilePtr openReadStream(const std::string& path, ReadStreamOptions options);

}  // namespace tabulon
