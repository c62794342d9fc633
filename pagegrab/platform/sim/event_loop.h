// The simulated main run loop: one queue of timed tasks (device answers and
// the program's delayed work alike) on a virtual clock that jumps from task
// to task, or on the real monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace platform::sim {

class EventLoop {
 public:
  explicit EventLoop(bool realClock);

  double now() const;
  void schedule(double delay, std::function<void()> task);
  // Runs every task due up to `until` in time order (ties in the order they
  // were scheduled), then leaves the clock at `until`.
  void runUntil(double until);
  // Lets virtual time pass as if the current task had run that long.
  void spend(double seconds);

 private:
  using Nanos = std::int64_t;
  static Nanos toNanos(double seconds);
  Nanos clock() const;

  bool realClock_;
  Nanos virtualNow_ = 0;
  std::chrono::steady_clock::time_point origin_;
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<Nanos, std::uint64_t>, std::function<void()>> tasks_;
};

}  // namespace platform::sim
