#include "blob_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tabulon {

namespace {

struct Cursor {
  int fd;
  off64_t position;
};

ssize_t readAt(void* cookie, char* buffer, size_t size) {
  auto* cursor = static_cast<Cursor*>(cookie);
  ssize_t got;
  do {
    got = pread(cursor->fd, buffer, size, cursor->position);
  } while (got < 0 && errno == EINTR);
  if (got > 0) cursor->position += got;
  return got;
}

int seekWithoutEnd(void* cookie, off64_t* offset, int whence) {
  auto* cursor = static_cast<Cursor*>(cookie);
  off64_t target;
  if (whence == SEEK_SET) {
    target = *offset;
  } else if (whence == SEEK_CUR) {
    target = cursor->position + *offset;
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

FilePtr openBlobStream(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* cursor = new Cursor{fd, 0};
  const cookie_io_functions_t functions{readAt, nullptr, seekWithoutEnd, closeCursor};
  std::FILE* stream = fopencookie(cursor, "rb", functions);
  if (stream == nullptr) {
    closeCursor(cursor);
    return nullptr;
  }
  return FilePtr(stream);
}

}  // namespace tabulon
