#pragma once
#include <sys/types.h>

#include <cstdio>
#include <memory>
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

// A read-only stream over the opened file `fd` (which it duplicates) that
// reads from its own position, so that nothing else reading the same file can
// disturb it. Null when the descriptor cannot be duplicated.
FilePtr openReadStream(int fd, ReadStreamOptions options);

}  // namespace tabulon
