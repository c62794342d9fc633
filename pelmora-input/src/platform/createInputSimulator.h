#pragma once

#include <memory>

#include "core/InputSimulator.h"

namespace pelmora {

// Creates an input instance the way the system would: checks the accessibility
// permission, reads the double-click interval, then opens the event sink (the
// recording file when PELMORA_INPUT_RECORD is set, else the X server).
// Throws InitError with the reason when any step fails.
std::unique_ptr<InputSimulator> createInputSimulator();

}  // namespace pelmora
