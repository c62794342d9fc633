#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <vector>

#include "KeyPressBacklog.h"
#include "LentSpares.h"
#include "SpareOwner.h"

namespace pelmora {

// Finds keys on the server's keyboard layout, and lends spare key codes (those
// with no symbol) to characters that no key types. A client looks a press up
// only when it handles it, with the mapping of that moment, so a spare code gets
// a new symbol, or is given back, only once the presses sent on it have had the
// time to be handled (KeyPressBacklog).
//
// Instances in any process share the spare codes through the X server: each
// chooses and maps spares under a server grab, after reading the mapping and the
// list of lent spares on the root window (LentSpares), and takes back the spares
// of an instance whose process has ended.
class X11Keyboard {
 public:
  using Clock = KeyPressBacklog::Clock;
  struct Stroke {
    KeyCode code;
    bool shifted;  // the symbol is on the key's shift level
  };

  explicit X11Keyboard(Display* display);
  // Gives the spares back that are releasable within kGiveBackWait, after waiting
  // for them; the others are left for a later instance to take back.
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  static constexpr std::chrono::milliseconds kGiveBackWait{1000};
  static constexpr std::chrono::milliseconds kCarriedBacklog{250};
  static constexpr std::chrono::seconds kSpareWait{30};

  // Reads the layout that the finds search, with the keyboard group active now.
  // Spare codes lent by any instance are not part of it.
  void readLayout();
  // The key that types `keysym` in the layout's first group, where keys have
  // their own names; unshifted preferred.
  std::optional<Stroke> findKey(KeySym keysym) const;
  // The key that types `keysym` in the group that was active; unshifted preferred.
  std::optional<Stroke> findCharacter(KeySym keysym) const;
  // How many codes can carry characters at most: the spare codes, lent or not.
  std::size_t spareCodes() const { return spareCodes_; }

  // Puts the first of `keysyms` (distinct) on spare codes, both levels alike so
  // that Shift does not change them, and returns how many: those this instance
  // already carries, then on spares free or taken back, then on its own spares
  // least recently pressed, once the presses on all of those have been handled.
  // Waits up to kSpareWait while none can be placed; 0 when none could.
  std::size_t lendSpares(const std::vector<KeySym>& keysyms);
  // The spare code that carries `keysym`.
  std::optional<KeyCode> spareFor(KeySym keysym) const;

  // Enters presses of `codes`, in order, just sent, after those of every other
  // instance; call it under the server grab that the presses were sent in.
  void pressesSent(const std::vector<KeyCode>& codes);
  // The text or key is over: other instances may take the spares lent once their
  // presses have been handled.
  void lendingDone();

 private:
  struct Spare {
    KeyCode code;
    KeySym keysym;
    // When a client taking up to kPerPress over each press, in order, has handled
    // the last press on it, counting the presses of every instance: this instance
    // gives it another symbol only then.
    Clock::time_point handledBy{};
    // The same for a client that was at most kCarriedBacklog behind at the
    // spare's first press: it goes back to the server, or to another instance,
    // then.
    Clock::time_point releasableBy{};
    // How much of the backlog at the first press that leaves out.
    std::optional<Clock::duration> backlogLeftOut;
  };
  class Snapshot;

  std::size_t tryLending(const std::vector<KeySym>& keysyms, Clock::time_point& retryAt);
  // Keeps the spares whose code still carries their symbol under this instance's name.
  void keepOwnSpares(Snapshot& snapshot);
  // Clears the spares that their lender no longer needs; notes when the next one will be.
  void takeBackLeftSpares(Snapshot& snapshot, Clock::time_point& retryAt);

  Display* display_;
  SpareOwner owner_;
  int minCode_ = 0;
  int maxCode_ = 0;
  // Two levels per code from minCode_ on; NoSymbol for lent spares.
  std::vector<KeySym> firstGroup_;
  std::vector<KeySym> activeGroup_;
  std::size_t spareCodes_ = 0;
  std::vector<Spare> spares_;
  bool lendingChanged_ = false;
};

}  // namespace pelmora
