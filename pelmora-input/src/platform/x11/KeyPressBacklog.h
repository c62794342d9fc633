#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelmora {

// When a client within the budget has handled the presses sent on one spare key
// code: a client at most kMaxBehind behind when a press is sent, that then takes
// up to kPerPress over each press of the instance, in order. Other instances'
// presses, and this instance's before the spare's first press, do not count.
class KeyPressBacklog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPerPress{10};
  static constexpr std::chrono::milliseconds kMaxBehind{250};

  // The instance's press number `press` went out on the spare; the server had
  // taken it by `sentBy`.
  void add(std::uint64_t press, Clock::time_point sentBy);
  // The epoch while no press went out on the spare.
  Clock::time_point handledBy() const { return handledBy_; }

 private:
  std::optional<std::uint64_t> lastPress_;
  Clock::time_point handledBy_{};
};

}  // namespace pelmora
