#include "ClickCounter.h"

namespace pelmora {
namespace {
std::size_t slot(MouseButton button) { return static_cast<std::size_t>(button); }
}  // namespace

ClickCounter::ClickCounter(std::chrono::milliseconds doubleClickInterval)
    : interval_(doubleClickInterval) {}

int ClickCounter::countForPress(MouseButton button, TimePoint now) const {
  const auto& last = lastPress_[slot(button)];
  if (last && now - last->time < interval_) return last->count + 1;
  return 1;
}

void ClickCounter::recordPress(MouseButton button, TimePoint now, int count) {
  lastPress_[slot(button)] = LastPress{now, count};
}

int ClickCounter::lastCount(MouseButton button) const {
  const auto& last = lastPress_[slot(button)];
  return last ? last->count : 1;
}

}  // namespace pelmora
