#include "InputSimulator.h"

#include <algorithm>

#include "InputErrors.h"

namespace pelmora {
namespace {
template <typename T>
void remove(std::vector<T>& items, const T& item) {
  items.erase(std::remove(items.begin(), items.end(), item), items.end());
}
template <typename T>
void addOnce(std::vector<T>& items, const T& item) {
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}
}  // namespace

InputSimulator::InputSimulator(std::unique_ptr<EventSink> sink,
                               std::chrono::milliseconds doubleClickInterval, Clock now)
    : sink_(std::move(sink)), now_(std::move(now)), clicks_(doubleClickInterval) {}

InputSimulator::~InputSimulator() { releaseEverythingHeld(); }

EventFlags InputSimulator::heldFlags() const {
  EventFlags flags = 0;
  for (const Key& held : heldKeys_) flags |= modifierFlag(held);
  return flags;
}

void InputSimulator::key(const Key& key, Direction direction) {
  // A modifier's own event already shows it pressed, and its release shows it gone.
  const EventFlags flags = direction == Direction::Press ? heldFlags() | modifierFlag(key)
                                                         : heldFlags() & ~modifierFlag(key);
  if (!sink_->postKey(key, direction, flags))
    throw InputError(direction == Direction::Press ? "failed creating event to press the key"
                                                   : "failed creating event to release the key");
  if (direction == Direction::Press)
    addOnce(heldKeys_, key);
  else
    remove(heldKeys_, key);
}

void InputSimulator::text(std::string_view utf8) {
  if (utf8.empty()) return;
  const std::string detail = "failed creating event to enter the text";
  try {
    if (sink_->postText(utf8)) return;
  } catch (const PostFailure& failure) {
    throw InputError(detail + ": " + failure.what());
  }
  throw InputError(detail);
}

void InputSimulator::moveMouse(Point to) {
  const PointerState pointer = sink_->pointerState();
  const PointerMoveKind kind = pointer.leftHeld    ? PointerMoveKind::LeftDragged
                               : pointer.rightHeld ? PointerMoveKind::RightDragged
                                                   : PointerMoveKind::Moved;
  if (!sink_->postPointerMove(to, kind, heldFlags()))
    throw InputError("failed creating event to move the mouse");
}

bool InputSimulator::postButton(MouseButton button, Direction direction) {
  const Point at = sink_->pointerState().location;
  if (direction == Direction::Release) {
    if (!sink_->postButton(button, direction, at, clicks_.lastCount(button), heldFlags()))
      return false;
    remove(heldButtons_, button);
    return true;
  }
  const auto pressedAt = now_();
  const int count = clicks_.countForPress(button, pressedAt);
  if (!sink_->postButton(button, direction, at, count, heldFlags())) return false;
  clicks_.recordPress(button, pressedAt, count);
  addOnce(heldButtons_, button);
  return true;
}

void InputSimulator::mouseButton(MouseButton button, Direction direction) {
  if (!postButton(button, direction)) throw InputError("failed creating event to enter mouse button");
}

void InputSimulator::scroll(std::int32_t lines, ScrollAxis axis) {
  if (!sink_->postScroll(axis, lines, heldFlags()))
    throw InputError("failed creating event to scroll");
}

// Input held through a synthetic device stays down on the system after its
// client is gone, so whatever this instance pressed is let go here.
void InputSimulator::releaseEverythingHeld() noexcept {
  try {
    while (!heldButtons_.empty()) {
      const MouseButton button = heldButtons_.back();
      heldButtons_.pop_back();
      postButton(button, Direction::Release);
    }
    while (!heldKeys_.empty()) {
      const Key held = heldKeys_.back();
      heldKeys_.pop_back();
      sink_->postKey(held, Direction::Release, heldFlags());
    }
  } catch (...) {
    // Nothing can be reported from a destructor; the sink goes away next.
  }
}

}  // namespace pelmora
