/*
 * Opens a path once without blocking, keeps the descriptor only for a regular file, then restores
 * blocking reads.
 */
#include "opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabulon {

std::optional<OpenedFile> OpenedFile::open(const std::string& path, std::string& why) {
  // O_NONBLOCK: opening a named pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = std::string("it cannot be opened: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Owning the descriptor from here closes it on each refusal below.
  OpenedFile file(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    why = std::string("it cannot be read: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    why = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
    return std::nullopt;
  }
  // Reads block again for the stream and for the checks that use this descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) close(fd_);
}

// The moved-from object holds -1, so its destructor closes nothing.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

}  // namespace tabulon
