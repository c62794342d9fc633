#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace pelmora {

// Finds keys on the server's current keyboard layout, and lends spare key codes
// (those with no symbol) to characters that no key types. Spare codes it mapped
// are given back when it goes.
class X11Keyboard {
 public:
  struct Stroke {
    KeyCode code;
    bool shifted;  // the symbol is on the key's shift level
  };

  explicit X11Keyboard(Display* display);
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // The key that types `keysym` on the current layout, unshifted preferred.
  std::optional<Stroke> find(KeySym keysym) const;
  // Maps a spare key code that is not down to `keysym` on both levels, so that
  // Shift does not change it; nothing when every spare key is down.
  std::optional<KeyCode> mapSpare(KeySym keysym);

 private:
  Display* display_;
  int minCode_ = 0;
  int maxCode_ = 0;
  std::vector<KeyCode> spares_;
  std::size_t nextSpare_ = 0;
  std::vector<KeyCode> lent_;
};

}  // namespace pelmora
