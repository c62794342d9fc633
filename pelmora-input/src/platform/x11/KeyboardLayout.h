#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

// The keys of the server's layout, in its first keyboard group and in the group
// active when last read. Each is read again only once the server has told of a
// change of the keymap or of the group, so that looking a key up costs no round
// trip.
class KeyboardLayout {
 public:
  struct Stroke {
    KeyCode code;
    bool shifted;  // the symbol is on the key's shift level
  };

  explicit KeyboardLayout(Display* display);

  // Reads the layout again if the keymap changed since; `listedCodes` (spare
  // codes lent by any instance) are left out of it.
  void update(const std::function<std::vector<KeyCode>()>& listedCodes);
  // Reads which group is active, where it changed: one round trip then.
  void readActiveGroup();
  // Whether the server told of a change of the keymap or of the group since they
  // were read; it has told of every change before its last reply.
  bool changed();

  // The key that types `keysym` in the first group, where keys have their own
  // names; unshifted preferred.
  std::optional<Stroke> findKey(KeySym keysym) const;
  // The key that types `keysym` in the group read as active; unshifted preferred.
  std::optional<Stroke> findCharacter(KeySym keysym) const;
  // The codes without a symbol and the listed ones.
  std::size_t spareCodes() const { return spareCodes_; }

 private:
  struct FreeKeyboard {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
  };

  // Takes the server's notices of changes queued so far.
  void takeNotices();
  // Two levels per code from the first code on, in `group`.
  std::vector<KeySym> levels(unsigned group) const;

  Display* display_;
  int xkbEvent_ = -1;
  bool mapStale_ = true;
  bool groupStale_ = true;
  std::unique_ptr<XkbDescRec, FreeKeyboard> xkb_;
  std::vector<bool> listed_;
  int minCode_ = 0;
  int maxCode_ = 0;
  unsigned activeGroupNumber_ = 0;
  std::vector<KeySym> firstGroup_;
  std::vector<KeySym> activeGroup_;
  std::size_t spareCodes_ = 0;
};

}  // namespace pelmora
