#include "read_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tabulon {

namespace {

struct Cursor {
  int fd;
  off64_t position;
  ReadStreamOptions options;
};

ssize_t readAt(void* cookie, char* buffer, size_t size) {
  auto* cursor = static_cast<Cursor*>(cookie);
  ssize_t got;
  do {
    got = pread(cursor->fd, buffer, size, cursor->position);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return got;
  for (const ByteRange& range : cursor->options.zeroed) {
    const off64_t from = std::max(range.offset, cursor->position);
    const off64_t to = std::min(range.offset + range.size, cursor->position + got);
    for (off64_t at = from; at < to; ++at) buffer[at - cursor->position] = 0;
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

FilePtr openPlainStream(int file) {
  const int fd = fcntl(file, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  return FilePtr(stream);
}

}  // namespace tabulon
