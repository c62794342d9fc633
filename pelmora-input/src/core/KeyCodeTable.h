#pragma once

#include <optional>
#include <string_view>

#include "Key.h"

namespace pelmora {

// Maps a W3C UI Events physical key name ("KeyA", "Enter", "F5") to a key;
// names are compared exactly. Unknown names give no key.
std::optional<Key> key_from_code(std::string_view code);

}  // namespace pelmora
