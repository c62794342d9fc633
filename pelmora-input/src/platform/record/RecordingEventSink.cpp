#include "RecordingEventSink.h"

#include <fcntl.h>

#include <cerrno>

#include "JsonLine.h"
#include "VirtualKeyCodes.h"
#include "core/InputErrors.h"

namespace pelmora {
namespace {

const char* moveType(PointerMoveKind kind) {
  switch (kind) {
    case PointerMoveKind::LeftDragged: return "leftMouseDragged";
    case PointerMoveKind::RightDragged: return "rightMouseDragged";
    case PointerMoveKind::Moved: break;
  }
  return "mouseMoved";
}

const char* buttonType(MouseButton button, Direction direction) {
  const bool down = direction == Direction::Press;
  switch (button) {
    case MouseButton::Right: return down ? "rightMouseDown" : "rightMouseUp";
    case MouseButton::Middle: return down ? "otherMouseDown" : "otherMouseUp";
    case MouseButton::Left: break;
  }
  return down ? "leftMouseDown" : "leftMouseUp";
}

// macOS numbers the buttons left 0, right 1, center 2.
int buttonNumber(MouseButton button) {
  switch (button) {
    case MouseButton::Right: return 1;
    case MouseButton::Middle: return 2;
    case MouseButton::Left: break;
  }
  return 0;
}

}  // namespace

RecordingEventSink::RecordingEventSink(UniqueFd output) : output_(std::move(output)) {}

std::unique_ptr<RecordingEventSink> RecordingEventSink::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.valid()) throw InitError("no connection could be established: (failed creating event source)");
  return std::make_unique<RecordingEventSink>(std::move(fd));
}

bool RecordingEventSink::write(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(output_.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

PointerState RecordingEventSink::pointerState() { return pointer_; }

bool RecordingEventSink::postKey(const Key& key, Direction direction, EventFlags flags) {
  return write(JsonLine()
                   .field("type", direction == Direction::Press ? "keyDown" : "keyUp")
                   .field("keyCode", virtualKeyCode(key))
                   .field("flags", static_cast<long long>(flags))
                   .finish());
}

bool RecordingEventSink::postText(std::string_view utf8) {
  return write(JsonLine().field("type", "text").field("text", utf8).field("flags", 0).finish());
}

bool RecordingEventSink::postPointerMove(Point to, PointerMoveKind kind, EventFlags flags) {
  if (!write(JsonLine()
                 .field("type", moveType(kind))
                 .field("x", to.x)
                 .field("y", to.y)
                 .field("flags", static_cast<long long>(flags))
                 .finish()))
    return false;
  pointer_.location = to;
  return true;
}

bool RecordingEventSink::postButton(MouseButton button, Direction direction, Point at,
                                    int clickCount, EventFlags flags) {
  if (!write(JsonLine()
                 .field("type", buttonType(button, direction))
                 .field("button", buttonNumber(button))
                 .field("x", at.x)
                 .field("y", at.y)
                 .field("clickCount", clickCount)
                 .field("flags", static_cast<long long>(flags))
                 .finish()))
    return false;
  const bool down = direction == Direction::Press;
  if (button == MouseButton::Left) pointer_.leftHeld = down;
  if (button == MouseButton::Right) pointer_.rightHeld = down;
  return true;
}

bool RecordingEventSink::postScroll(ScrollAxis axis, std::int32_t lines, EventFlags flags) {
  // Wheel deltas are negated: a positive line count scrolls down or right.
  const long long delta = -static_cast<long long>(lines);
  JsonLine line;
  line.field("type", "scrollWheel").field("unit", "line");
  if (axis == ScrollAxis::Vertical)
    line.field("wheelCount", 1).field("wheel1", delta);
  else
    line.field("wheelCount", 2).field("wheel1", 0).field("wheel2", delta);
  return write(line.field("flags", static_cast<long long>(flags)).finish());
}

}  // namespace pelmora
