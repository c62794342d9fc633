#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "EventSink.h"

namespace pelmora {

// Click counts per button: a press within the double-click interval of the
// previous press of the same button continues its count.
class ClickCounter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit ClickCounter(std::chrono::milliseconds doubleClickInterval);

  // The count a press at `now` would carry.
  int countForPress(MouseButton button, TimePoint now) const;
  void recordPress(MouseButton button, TimePoint now, int count);
  // The count of the button's last press (1 before any press).
  int lastCount(MouseButton button) const;

 private:
  struct LastPress {
    TimePoint time;
    int count;
  };
  std::chrono::milliseconds interval_;
  std::array<std::optional<LastPress>, 3> lastPress_;
};

}  // namespace pelmora
