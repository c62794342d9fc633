#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace pelmora {

// The server's core key mapping and the keys down, as read at one moment, and
// the codes this client maps since.
class KeymapSnapshot {
 public:
  KeymapSnapshot(Display* display, int minCode, int maxCode);

  bool isDown(KeyCode code) const { return keys_[code / 8] & (1 << (code % 8)); }
  bool unmapped(KeyCode code) const;
  // The code types `keysym` alone.
  bool carriesOnly(KeyCode code, KeySym keysym) const;
  // Both levels alike, so that Shift does not change the symbol; NoSymbol unmaps.
  void map(KeyCode code, KeySym keysym);

 private:
  bool inRange(KeyCode code) const { return code >= minCode_ && code <= maxCode_; }
  std::vector<KeySym>::const_iterator first(KeyCode code) const {
    return mapping_.begin() + (code - minCode_) * perCode_;
  }

  Display* display_;
  int minCode_;
  int maxCode_;
  int perCode_ = 0;
  std::vector<KeySym> mapping_;
  char keys_[32] = {};
};

}  // namespace pelmora
