#pragma once

#include <cstdint>

#include "core/Key.h"

namespace pelmora {

// The macOS virtual key code of a key; character keys use the ANSI (US) layout.
std::uint16_t virtualKeyCode(const Key& key);

}  // namespace pelmora
