#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pelmora {

// Stand-ins for the system settings that synthetic input depends on elsewhere,
// read from the environment each time an input instance is created (an empty
// variable counts as unset):
//   PELMORA_INPUT_ACCESS_FILE      a file that must read "granted" for input to be
//                                  permitted; unset means permitted (Linux has no
//                                  such permission)
//   PELMORA_INPUT_DOUBLE_CLICK_MS  the double-click interval, 500 when unset
//   PELMORA_INPUT_RECORD           record events to this file instead of posting them

// Whether the process may synthesise input. When it may not, the user is told
// how to grant it (the stand-in for the system's prompt).
bool accessibilityPermitted();

// Throws InitError when the setting is not a whole number of milliseconds.
std::chrono::milliseconds doubleClickInterval();

std::optional<std::string> recordingPath();

}  // namespace pelmora
