// What pagegrab needs of the machine it runs on: a clock, the main run loop
// with delayed tasks, and a device browser. One backend implements it; the
// program above never knows which.
#pragma once

#include <functional>
#include <memory>

#include "devices.h"

namespace platform {

class Platform {
 public:
  virtual ~Platform() = default;
  // Seconds on a monotonic clock.
  virtual double now() const = 0;
  // Runs the main run loop, delivering device callbacks and due delayed
  // tasks, until at most `until`.
  virtual void runMainLoop(double until) = 0;
  // Runs `task` on the main thread after `delay` seconds, from the run loop.
  virtual void dispatchAfter(double delay, std::function<void()> task) = 0;
  virtual std::unique_ptr<DeviceBrowser> makeDeviceBrowser() = 0;
};

// The backend named by the environment: PAGEGRAB_BACKEND=sim runs the
// scenario file named by PAGEGRAB_SCENARIO (PAGEGRAB_TRACE names an optional
// trace file); without PAGEGRAB_BACKEND the program sees no scanners.
// Throws std::runtime_error when the configuration is unusable.
std::unique_ptr<Platform> openPlatformFromEnvironment();

}  // namespace platform
