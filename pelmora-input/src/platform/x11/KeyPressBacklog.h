#pragma once

#include <chrono>

namespace pelmora {

// When a client that spends up to kPerPress on each key press, in order, will
// have handled the presses sent to it so far.
class KeyPressBacklog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPerPress{10};

  // From a client that will have handled the earlier presses by `handledBy`.
  explicit KeyPressBacklog(Clock::time_point handledBy = {}) : handledBy_(handledBy) {}

  // Adds a press that the server had taken by `deliveredBy`; returns when the
  // client will have handled it.
  Clock::time_point add(Clock::time_point deliveredBy);
  Clock::time_point handledBy() const { return handledBy_; }

 private:
  Clock::time_point handledBy_;
};

}  // namespace pelmora
