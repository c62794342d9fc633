#pragma once
#include <optional>
#include <string>

namespace tabulon {

// A file opened once, read-only: the structure checks and pxlib read this very
// file, whatever happens to its path in between.
class OpenedFile {
 public:
  // The regular file at `path`, or nothing with the reason in `why` (it cannot
  // be opened, or it is a folder or another kind of file).
  static std::optional<OpenedFile> open(const std::string& path, std::string& why);
  ~OpenedFile();
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  OpenedFile& operator=(OpenedFile&&) = delete;

  // Valid while this lives; every reader of it reads at offsets of its own.
  int descriptor() const { return fd_; }

 private:
  explicit OpenedFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tabulon
