/*
 * Implements the file helpers with std::filesystem calls that report through std::error_code.
 * Failures come back as an Error naming the action, the path and the system message, never as an
 * exception.
 */
#include "files.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::files {
namespace {

Error describe(const std::string& what, const std::string& path, const std::error_code& ec) {
  return Error{what + " \"" + path + "\": " + ec.message()};
}

}  // namespace

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::optional<Error> removeFileOrLink(const std::string& path) {
  std::error_code ec;
  // symlink_status examines a link itself, not its target, so a dangling link is still found and
  // removed.
  const fs::file_status status = fs::symlink_status(path, ec);
  // Checked before ec, so a missing path counts as success.
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (ec) return describe("cannot examine", path, ec);
  // A folder in the way is never removed with its contents.
  if (status.type() == fs::file_type::directory) {
    return describe("cannot replace", path, std::make_error_code(std::errc::is_a_directory));
  }
  // remove returning false with no error means nothing was there any more, which is no failure.
  if (!fs::remove(path, ec) && ec) return describe("cannot remove", path, ec);
  return std::nullopt;
}

std::optional<Error> createDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return describe("cannot create folder", path, ec);
  return std::nullopt;
}

std::optional<Error> moveItem(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return std::nullopt;
  // Only a cross-device rename falls back to copying; every other error is returned as it is.
  if (ec != std::errc::cross_device_link) return describe("cannot move \"" + from + "\" to", to, ec);
  // Another file system: copy, then remove the original; a failed copy leaves nothing behind.
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    std::error_code ignored;
    fs::remove(to, ignored);
    return describe("cannot copy \"" + from + "\" to", to, ec);
  }
  // An error from removing the original is not reported.
  fs::remove(from, ec);
  return std::nullopt;
}

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

std::string newUUIDString() {
  std::random_device device;
  std::uniform_int_distribution<int> nibble(0, 15);
  static const char* const digits = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    // Hyphens before digits 8, 12, 16 and 20 give the 8-4-4-4-12 form, 36 characters in all.
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    int value = nibble(device);
    if (i == 12) value = 4;                       // version 4
    // Keeps two random bits under a fixed top bit, so this digit is one of 8, 9, A or B.
    if (i == 16) value = 8 | (value & 3);          // RFC 4122 variant
    text += digits[value];
  }
  return text;
}

}  // namespace platform::files
