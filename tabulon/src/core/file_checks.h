#pragma once
// Structure checks run before a file reaches pxlib, which trusts the counts
// and lengths of a header and overruns buffers or loops for ever on files
// that do not add up.
#include <optional>
#include <string>

namespace tabulon {

// Why pxlib must not be given the opened table file `fd`, or nothing when it
// may open it.
std::optional<std::string> tableDamage(int fd);

// The same for an opened blob (.MB) file.
std::optional<std::string> blobDamage(int fd);

}  // namespace tabulon
