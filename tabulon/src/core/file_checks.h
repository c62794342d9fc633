#pragma once
// Structure checks run before a file reaches pxlib, which trusts the counts
// and lengths of a header and overruns buffers or loops for ever on files
// that do not add up.
#include <optional>
#include <string>

namespace tabulon {

// Why pxlib must not be given the table file, or nothing when it may open it.
// A file that cannot be read at all is left for pxlib to report.
std::optional<std::string> tableDamage(const std::string& path);

// The same for a blob (.MB) file.
std::optional<std::string> blobDamage(const std::string& path);

}  // namespace tabulon
