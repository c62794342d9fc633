#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ClickCounter.h"
#include "EventSink.h"

namespace pelmora {

// One thread's input instance: posts keyboard, pointer and scroll events through
// a sink, keeps the keys and buttons held through it, puts the held modifiers on
// its events and counts clicks. Destroying it releases whatever it still holds.
class InputSimulator {
 public:
  using Clock = std::function<ClickCounter::TimePoint()>;

  InputSimulator(std::unique_ptr<EventSink> sink, std::chrono::milliseconds doubleClickInterval,
                 Clock now = &std::chrono::steady_clock::now);
  ~InputSimulator();
  InputSimulator(const InputSimulator&) = delete;
  InputSimulator& operator=(const InputSimulator&) = delete;

  // Each throws InputError when its event cannot be posted.
  void key(const Key& key, Direction direction);
  void text(std::string_view utf8);
  void moveMouse(Point to);
  void mouseButton(MouseButton button, Direction direction);
  void scroll(std::int32_t lines, ScrollAxis axis);

 private:
  EventFlags heldFlags() const;
  bool postButton(MouseButton button, Direction direction);
  void releaseEverythingHeld() noexcept;

  std::unique_ptr<EventSink> sink_;
  Clock now_;
  ClickCounter clicks_;
  std::vector<Key> heldKeys_;
  std::vector<MouseButton> heldButtons_;
};

}  // namespace pelmora
