#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "KeyPressBacklog.h"
#include "KeyboardLayout.h"
#include "LentSpares.h"
#include "SpareOwner.h"

namespace pelmora {

class KeymapSnapshot;

// Finds keys on the server's layout, and lends spare key codes (those with no
// symbol) to characters that no key types. A client looks a press up only when
// it handles it, with the mapping of that moment, so a spare gets a new symbol,
// or goes to another instance, only once a client within the budget has handled
// the presses sent on it (KeyPressBacklog).
//
// Instances in any process share the spares without a server grab, so that a
// stopped one holds up no other client. Each lists its spares in a record of its
// own on the root window (LentSpares), which only it writes. To claim codes it
// writes them into its record (one request) and then reads the other records:
// if another lists one of them, not free, it withdraws and tries again after a
// random delay. The server orders the requests, so of two instances claiming a
// code at least one reads the other's claim, and never do both keep it. A code
// is listed before it is mapped, and unmapped before it is no longer listed;
// a code listed by anyone is no layout key. An owner that freed its spare claims
// it again before it types on it, and keeps listing a freed spare that another
// claimed until the code no longer carries its symbol, since that claim may be
// withdrawn. The record of an owner gone is deleted once all its spares are free
// and none of its codes carries its symbol unclaimed.
class X11Keyboard {
 public:
  using Clock = KeyPressBacklog::Clock;
  using Stroke = KeyboardLayout::Stroke;

  explicit X11Keyboard(Display* display);
  // Gives the spares back that are releasable within kGiveBackWait, after waiting
  // for them; the others stay listed, with when they are free.
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  static constexpr std::chrono::milliseconds kGiveBackWait{1000};
  static constexpr std::chrono::seconds kSpareWait{30};

  // Reads the layout again where the keymap changed; spare codes listed by any
  // instance are not part of it.
  void readLayout();
  // Reads which keyboard group is active, for findCharacter.
  void readActiveGroup() { layout_.readActiveGroup(); }
  std::optional<Stroke> findKey(KeySym keysym) const { return layout_.findKey(keysym); }
  std::optional<Stroke> findCharacter(KeySym keysym) const { return layout_.findCharacter(keysym); }
  // How many codes can carry characters at most: the spare codes, lent or not.
  std::size_t spareCodes() const { return layout_.spareCodes(); }

  // Puts the first of `keysyms` (distinct) on spare codes, both levels alike so
  // that Shift does not change them, and returns how many: those this instance
  // already carries, then on free spares or ones taken back, then on its own
  // spares least recently pressed, once the presses on all of those have been
  // handled. Waits up to kSpareWait while none can be placed; 0 when none could.
  std::size_t lendSpares(const std::vector<KeySym>& keysyms);
  // The spare code that carries `keysym`.
  std::optional<KeyCode> spareFor(KeySym keysym) const;

  // Enters presses of `codes`, in order, that the server had taken by `sentBy`.
  void pressesSent(const std::vector<KeyCode>& codes, Clock::time_point sentBy);
  // The text or key is over: other instances may take the spares lent once their
  // presses have been handled.
  void lendingDone();

 private:
  struct Spare {
    KeyCode code;
    KeySym keysym;
    // As listed: 0 while this instance holds it.
    std::int64_t freeAfterMs = 0;
    KeyPressBacklog presses;
  };

  std::size_t tryLending(const std::vector<KeySym>& keysyms, Clock::time_point& retryAt);
  // Moves the spares that another instance took once they were free to left_,
  // and forgets the left entries whose codes no longer carry their symbols.
  void sortOutTaken(const std::vector<SpareRecords::Listed>& others, const KeymapSnapshot& keymap,
                    std::int64_t nowMs);
  // Writes the claims in this instance's record and reads the other records
  // again: they are returned when none of them holds any of `claimed`.
  std::optional<std::vector<SpareRecords::Listed>> claimsHold(const std::vector<LentSpare>& extra,
                                                              const std::vector<KeyCode>& claimed);
  // Deletes the records of owners gone whose codes need them no more.
  void removeLeftRecords(const std::vector<SpareRecords::Listed>& others, const KeymapSnapshot& keymap);
  void writeRecord(const std::vector<LentSpare>& extra = {});
  std::vector<KeyCode> listedCodes();

  Display* display_;
  SpareOwner owner_;
  SpareRecords records_;
  KeyboardLayout layout_;
  int minCode_ = 0;
  int maxCode_ = 0;
  std::vector<Spare> spares_;
  // Listed still, not to be typed on: spares that another instance claimed once
  // they were free, while their codes carry this instance's symbols.
  std::vector<LentSpare> left_;
  std::uint64_t pressCount_ = 0;
  bool lendingChanged_ = false;
  std::minstd_rand backOff_;
};

}  // namespace pelmora
