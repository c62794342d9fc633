#pragma once

#include <functional>

#include "platform.h"

namespace pagegrab {

// Runs the main run loop in slices until `condition` holds or `deadline` has passed.
void runUntil(platform::Platform& platform, double deadline, const std::function<bool()>& condition);

}  // namespace pagegrab
