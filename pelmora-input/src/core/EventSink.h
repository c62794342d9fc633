#pragma once

#include <cstdint>
#include <string_view>

#include "EventFlags.h"
#include "Key.h"

namespace pelmora {

enum class Direction { Press, Release };
enum class MouseButton { Left, Middle, Right };
enum class ScrollAxis { Vertical, Horizontal };
// A move with the left (or else the right) button held is posted as a drag.
enum class PointerMoveKind { Moved, LeftDragged, RightDragged };

struct Point {
  int x = 0;
  int y = 0;
};

// What the system reports about the pointer when a mouse event is about to be posted.
struct PointerState {
  Point location;
  bool leftHeld = false;
  bool rightHeld = false;
};

// Where the input simulator's events go: the one thing that differs per platform.
// Each post returns false when the event could not be created or delivered, or
// throws PostFailure when the sink can tell why.
class EventSink {
 public:
  virtual ~EventSink() = default;

  virtual PointerState pointerState() = 0;
  virtual bool postKey(const Key& key, Direction direction, EventFlags flags) = 0;
  // Unicode text for the focused application; text events carry no modifier flags.
  virtual bool postText(std::string_view utf8) = 0;
  virtual bool postPointerMove(Point to, PointerMoveKind kind, EventFlags flags) = 0;
  virtual bool postButton(MouseButton button, Direction direction, Point at, int clickCount,
                          EventFlags flags) = 0;
  // lines > 0 scrolls down (vertical) or right (horizontal), lines < 0 up or left.
  virtual bool postScroll(ScrollAxis axis, std::int32_t lines, EventFlags flags) = 0;
};

}  // namespace pelmora
