#include "X11Keyboard.h"

#include <algorithm>
#include <memory>

#include "XErrorTrap.h"

namespace pelmora {
namespace {

// The core keyboard mapping: keysymsPerCode symbols for each code from minCode on.
struct KeyboardMapping {
  std::unique_ptr<KeySym, int (*)(void*)> symbols{nullptr, XFree};
  int keysymsPerCode = 0;

  KeySym at(int offset, int level) const {
    return level < keysymsPerCode ? symbols.get()[offset * keysymsPerCode + level] : NoSymbol;
  }
};

KeyboardMapping readMapping(Display* display, int minCode, int maxCode) {
  KeyboardMapping mapping;
  mapping.symbols.reset(XGetKeyboardMapping(display, static_cast<KeyCode>(minCode),
                                            maxCode - minCode + 1, &mapping.keysymsPerCode));
  if (!mapping.symbols) mapping.keysymsPerCode = 0;
  return mapping;
}

bool isDown(const char keys[32], KeyCode code) { return keys[code / 8] & (1 << (code % 8)); }

}  // namespace

X11Keyboard::X11Keyboard(Display* display) : display_(display) {
  XDisplayKeycodes(display_, &minCode_, &maxCode_);
  const KeyboardMapping mapping = readMapping(display_, minCode_, maxCode_);
  for (int code = minCode_; code <= maxCode_; ++code) {
    bool empty = true;
    for (int level = 0; level < mapping.keysymsPerCode && empty; ++level)
      empty = mapping.at(code - minCode_, level) == NoSymbol;
    if (empty) spares_.push_back(static_cast<KeyCode>(code));
  }
}

X11Keyboard::~X11Keyboard() {
  XErrorTrap trap(display_);
  KeySym none[2] = {NoSymbol, NoSymbol};
  for (KeyCode code : lent_) XChangeKeyboardMapping(display_, code, 2, none, 1);
}

std::optional<X11Keyboard::Stroke> X11Keyboard::find(KeySym keysym) const {
  const KeyboardMapping mapping = readMapping(display_, minCode_, maxCode_);
  for (int level = 0; level < 2; ++level)
    for (int code = minCode_; code <= maxCode_; ++code)
      if (mapping.at(code - minCode_, level) == keysym)
        return Stroke{static_cast<KeyCode>(code), level == 1};
  return std::nullopt;
}

// Spare codes are taken in turn, so a character typed a moment ago keeps its key
// while clients still look its symbol up.
std::optional<KeyCode> X11Keyboard::mapSpare(KeySym keysym) {
  char keys[32];
  XQueryKeymap(display_, keys);
  for (std::size_t tried = 0; tried < spares_.size(); ++tried) {
    const KeyCode code = spares_[nextSpare_];
    nextSpare_ = (nextSpare_ + 1) % spares_.size();
    if (isDown(keys, code)) continue;
    XErrorTrap trap(display_);
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, code, 2, symbols, 1);
    if (trap.failedAfterSync()) return std::nullopt;
    if (std::find(lent_.begin(), lent_.end(), code) == lent_.end()) lent_.push_back(code);
    return code;
  }
  return std::nullopt;
}

}  // namespace pelmora
