// Files and folders, the temporary folder and UUIDs.
#pragma once

#include <optional>
#include <string>

#include "devices.h"

namespace platform::files {

// True when something (file, folder, or the target of a link) is at `path`.
bool exists(const std::string& path);
// Removes a file or a link at `path`; nothing there is no error, a folder is.
std::optional<Error> removeFileOrLink(const std::string& path);
// Creates `path` and every missing folder above it; an existing folder is no error.
std::optional<Error> createDirectories(const std::string& path);
// Moves a file, also across file systems.
std::optional<Error> moveItem(const std::string& from, const std::string& to);
// $TMPDIR, or /tmp.
std::string temporaryDirectory();
// A random version-4 UUID in upper-case standard text form.
std::string newUUIDString();

}  // namespace platform::files
