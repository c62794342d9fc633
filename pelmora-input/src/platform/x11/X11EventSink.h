#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "X11Keyboard.h"
#include "XTestKeyRepeat.h"
#include "core/EventSink.h"

namespace pelmora {

// Posts events to the X server named by DISPLAY through the XTest extension.
// Modifier state, drags and double clicks are the server's and its clients' own
// business there, so flags, move kinds and click counts are not sent.
class X11EventSink : public EventSink {
 public:
  // Throws InitError when the display cannot be opened or lacks XTest.
  X11EventSink();
  ~X11EventSink() override;

  PointerState pointerState() override;
  bool postKey(const Key& key, Direction direction, EventFlags flags) override;
  bool postText(std::string_view utf8) override;
  bool postPointerMove(Point to, PointerMoveKind kind, EventFlags flags) override;
  bool postButton(MouseButton button, Direction direction, Point at, int clickCount,
                  EventFlags flags) override;
  bool postScroll(ScrollAxis axis, std::int32_t lines, EventFlags flags) override;

 private:
  struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
  };
  struct KeyEvent {
    KeyCode code;
    bool press;
  };
  // The modifier keys held through this instance, let go while a text is typed.
  struct LiftedModifiers {
    std::vector<KeyCode> codes;  // in the order they went down
    bool capsLockKey = false;    // Caps Lock's own key is among them
    bool capsLocked = false;     // Caps Lock was locked once they were up
  };

  // The modifier and button mask of the pointer; fills in its root position.
  unsigned queryPointer(Point& location);
  std::optional<KeyCode> keycodeFor(const Key& key);
  // Posts the events and waits until the server has taken them; false when one failed.
  // No grab: other instances' presses may come in between, which their timing allows.
  bool sendKeys(const std::vector<KeyEvent>& events);
  bool setCapsLock(bool locked);
  bool liftModifiers(LiftedModifiers& lifted);
  bool restoreModifiers(const LiftedModifiers& lifted);
  // False when it stopped; `stopped` then says why, when a client kept it waiting.
  bool typeCharacters(const std::u32string& text, std::string& stopped);
  bool clickButton(unsigned button, std::uint32_t times);

  std::unique_ptr<Display, CloseDisplay> display_;
  std::unique_ptr<X11Keyboard> keyboard_;
  std::unique_ptr<XTestKeyRepeat> keyRepeat_;
  // The code each held key went down on, so its release matches even if the
  // layout or a lent spare code changed in between.
  std::vector<std::pair<Key, KeyCode>> pressedCodes_;
};

}  // namespace pelmora
