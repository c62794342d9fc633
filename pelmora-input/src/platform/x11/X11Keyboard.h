#pragma once

#include <X11/Xlib.h>

#include <bitset>
#include <optional>
#include <vector>

#include "KeyPressBacklog.h"

namespace pelmora {

// Finds keys on the server's keyboard layout, and lends spare key codes (those
// with no symbol) to characters that no key types. A client looks a press up
// only when it handles it, with the mapping of that moment, so a spare code gets
// a new symbol, or is given back when the keyboard goes, only once the presses
// sent on it have had the time to be handled (KeyPressBacklog).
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

  // Reads the layout that find() searches.
  void readLayout();
  // The key that types `keysym` on the layout, unshifted preferred; spare codes
  // are not part of it.
  std::optional<Stroke> find(KeySym keysym) const;

  // How many symbols can be on spare codes at once: the spares not down now.
  std::size_t sparesUp() const;
  // Puts each of `keysyms` on a spare code that is not down, both levels alike so
  // that Shift does not change it. Spares that carry one of them keep it; the
  // others are taken least recently pressed first, waiting until their presses
  // have been handled. False when too few spares are free.
  bool lendSpares(const std::vector<KeySym>& keysyms);
  // The spare code that carries `keysym`.
  std::optional<KeyCode> spareFor(KeySym keysym) const;

  // Enters presses of `codes`, in order, that the server has just taken.
  void pressesDelivered(const std::vector<KeyCode>& codes);

 private:
  struct Spare {
    KeyCode code;
    KeySym keysym = NoSymbol;
    bool lent = false;
    KeyPressBacklog::Clock::time_point handledBy{};
  };

  Display* display_;
  int minCode_ = 0;
  int maxCode_ = 0;
  int keysymsPerCode_ = 0;
  std::vector<KeySym> layout_;  // keysymsPerCode_ symbols per code from minCode_ on
  std::vector<Spare> spares_;
  std::bitset<256> isSpare_;
  KeyPressBacklog backlog_;
};

}  // namespace pelmora
