/*
 * Reads whole byte ranges of a file by offset, checked against the size taken once at
 * construction.
 */
#include "file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tabulon {

FileReader::FileReader(int fd) : fd_(fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0) size_ = static_cast<uint64_t>(info.st_size);
}

std::optional<std::vector<uint8_t>> FileReader::read(uint64_t offset, size_t length) const {
  // The test is written as length > size - offset so that offset + length cannot overflow; a
  // failed fstat leaves the size at 0, so any nonempty read fails.
  if (offset > size_ || length > size_ - offset) return std::nullopt;
  std::vector<uint8_t> bytes(length);
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd_, bytes.data() + done, length - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace tabulon
