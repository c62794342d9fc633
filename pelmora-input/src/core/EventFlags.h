#pragma once

#include <cstdint>

#include "Key.h"

namespace pelmora {

// Modifier flags carried by posted events, with the bit values of macOS event flags.
using EventFlags = std::uint64_t;

inline constexpr EventFlags kFlagCapsLock = 0x00010000;
inline constexpr EventFlags kFlagShift = 0x00020000;
inline constexpr EventFlags kFlagControl = 0x00040000;
inline constexpr EventFlags kFlagOption = 0x00080000;
inline constexpr EventFlags kFlagCommand = 0x00100000;

// The flag a held key adds to events, 0 for keys that are no modifier.
EventFlags modifierFlag(const Key& key);

}  // namespace pelmora
