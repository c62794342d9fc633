/*
 * Runs the run loop in RUN_LOOP_SLICE steps, testing the condition before each slice and the
 * deadline after it.
 */
#include "wait.h"

#include "constants.h"

namespace pagegrab {

void runUntil(platform::Platform& platform, double deadline, const std::function<bool()>& condition) {
  if (platform.now() >= deadline) return;
  while (!condition()) {
    platform.runMainLoop(platform.now() + RUN_LOOP_SLICE);
    if (platform.now() >= deadline) return;
  }
}

}  // namespace pagegrab
