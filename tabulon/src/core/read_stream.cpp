/*
 * Builds a stdio stream over a duplicated descriptor whose read, seek and close callbacks share
 * one Cursor. Seek only moves the cursor's position; read serves bytes from a cached window or
 * straight from the file, then blanks any zeroed ranges; close frees both the duplicate and the
 * cursor.
 */
#include "read_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tabulon {

namespace {

// pxlib seeks before nearly every read, and each seek empties the stream's
// buffer: the cursor keeps the last stretch of the file it read, so that
// reads around one place are served without a system call each.
constexpr size_t kWindowSize = 64 * 1024;

// position is the stream's own offset; the window holds windowBytes bytes that were read starting
// at windowAt.
struct Cursor {
  int fd;
  off64_t position;
  ReadStreamOptions options;
  std::vector<char> window = std::vector<char>(kWindowSize);
  off64_t windowAt = 0;
  size_t windowBytes = 0;
};

ssize_t readFile(int fd, char* buffer, size_t size, off64_t offset) {
  ssize_t got;
  do {
    got = pread(fd, buffer, size, offset);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t readAt(void* cookie, char* buffer, size_t size) {
  auto* cursor = static_cast<Cursor*>(cookie);
  const off64_t at = cursor->position;
  const bool inWindow =
      at >= cursor->windowAt && at < cursor->windowAt + static_cast<off64_t>(cursor->windowBytes);
  ssize_t got;
  // A large read outside the window goes straight into the caller's buffer rather than through the
  // window.
  if (!inWindow && size >= kWindowSize) {
    got = readFile(cursor->fd, buffer, size, at);
  } else {
    if (!inWindow) {
      const ssize_t filled = readFile(cursor->fd, cursor->window.data(), kWindowSize, at);
      // 0 at the file's end or -1 on error, passed on to stdio unchanged.
      if (filled <= 0) return filled;
      cursor->windowAt = at;
      cursor->windowBytes = static_cast<size_t>(filled);
    }
    const size_t available = cursor->windowAt + cursor->windowBytes - at;
    // This may return fewer bytes than asked for when the window ends first; stdio then asks again
    // from the new position.
    got = static_cast<ssize_t>(std::min(size, available));
    std::memcpy(buffer, cursor->window.data() + (at - cursor->windowAt), static_cast<size_t>(got));
  }
  if (got <= 0) return got;
  // For the range {0x06, 4} and a 16-byte read at 0, from is 6 and to is 10, so bytes 6 to 9 read
  // as zero.
  for (const ByteRange& range : cursor->options.zeroed) {
    const off64_t from = std::max(range.offset, at);
    const off64_t to = std::min(range.offset + range.size, at + got);
    for (off64_t byte = from; byte < to; ++byte) buffer[byte - at] = 0;
  }
  cursor->position += got;
  return got;
}

int seek(void* cookie, off64_t* offset, int whence) {
  auto* cursor = static_cast<Cursor*>(cookie);
  off64_t target;
  if (whence == SEEK_SET) {
    target = *offset;
  } else if (whence == SEEK_CUR) {
    target = cursor->position + *offset;
  } else if (cursor->options.seekToEnd) {
    struct stat info {};
    if (fstat(cursor->fd, &info) != 0) return -1;
    target = info.st_size + *offset;
  } else {
    errno = ESPIPE;
    return -1;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  cursor->position = target;
  *offset = target;
  return 0;
}

int closeCursor(void* cookie) {
  auto* cursor = static_cast<Cursor*>(cookie);
  const int result = close(cursor->fd);
  delete cursor;
  return result;
}

}  // namespace

FilePtr openReadStream(int file, ReadStreamOptions options) {
  // The stream owns this duplicate, so the caller's descriptor can be closed on its own.
  const int fd = fcntl(file, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto* cursor = new Cursor{fd, 0, std::move(options)};
  const cookie_io_functions_t functions{readAt, nullptr, seek, closeCursor};
  std::FILE* stream = fopencookie(cursor, "rb", functions);
  if (stream == nullptr) {
    closeCursor(cursor);
    return nullptr;
  }
  return FilePtr(stream);
}

}  // namespace tabulon
