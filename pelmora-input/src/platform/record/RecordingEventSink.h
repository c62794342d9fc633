#pragma once

#include <memory>
#include <string>

#include "UniqueFd.h"
#include "core/EventSink.h"

namespace pelmora {

// Writes every event as one JSON line in macOS terms (virtual key code, event
// flags, click count, wheel deltas) instead of posting it, and plays the system's
// part for the pointer: it remembers where the pointer was moved and which
// buttons are down.
class RecordingEventSink : public EventSink {
 public:
  explicit RecordingEventSink(UniqueFd output);
  // Appends to the file at `path`, creating it; throws InitError when it cannot.
  static std::unique_ptr<RecordingEventSink> open(const std::string& path);

  PointerState pointerState() override;
  bool postKey(const Key& key, Direction direction, EventFlags flags) override;
  bool postText(std::string_view utf8) override;
  bool postPointerMove(Point to, PointerMoveKind kind, EventFlags flags) override;
  bool postButton(MouseButton button, Direction direction, Point at, int clickCount,
                  EventFlags flags) override;
  bool postScroll(ScrollAxis axis, std::int32_t lines, EventFlags flags) override;

 private:
  bool write(const std::string& line);

  UniqueFd output_;
  PointerState pointer_;
};

}  // namespace pelmora
