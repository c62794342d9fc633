#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "ClientPings.h"
#include "ClientQueue.h"
#include "KeyboardLayout.h"
#include "LentSpares.h"
#include "SpareOwner.h"

namespace pelmora {

class KeymapSnapshot;

// Finds keys on the server's layout, and lends spare key codes (those with no
// symbol) to characters that no key types. A client looks a press up only when
// it handles it, with the mapping of that moment, so a spare gets a new symbol,
// or goes to another instance, only once the client has handled the presses
// sent on it. A client that answers pings (ClientPings) tells: a spare pressed
// for it changes only once it has answered a ping sent after the spare's last
// press. For other clients the presses count as handled at the time a client
// within the budget would have handled them and every press known to have been
// sent before them (ClientQueue). Each instance lists in its record when the
// presses it sent will have been handled, and the record stays after the
// instance ends until then.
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
// withdrawn. A freed spare whose line names clients awaited is free to another
// instance once each has answered a ping that it sent after reading the line,
// unchanged since, or once its code carries another symbol: whatever changed it
// decided what those clients read. A spare whose code carries another symbol
// now (a layout loaded, another program's mapping) is no spare any more: it
// leaves the record and is never mapped again by its instance. The record of an
// owner gone is deleted once its presses are handled, all its spares are free
// and none of its codes carries its symbol unclaimed.
class X11Keyboard {
 public:
  using Stroke = KeyboardLayout::Stroke;

  explicit X11Keyboard(Display* display);
  // Gives the spares back whose presses are handled within kGiveBackWait, after
  // waiting for them; the others stay listed, with when they are free and the
  // clients awaited.
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  static constexpr std::chrono::milliseconds kGiveBackWait{1000};
  static constexpr std::chrono::seconds kSpareWait{30};

  // Reads the layout again where the keymap changed; spare codes listed by any
  // instance are not part of it.
  void readLayout();
  // Reads which keyboard group is active, for findCharacter, where it changed.
  void readActiveGroup() { layout_.readActiveGroup(); }
  // The server told of a change of the keymap or of the group since the layout
  // and the group were read.
  bool layoutChanged() { return layout_.changed(); }
  std::optional<Stroke> findKey(KeySym keysym) const { return layout_.findKey(keysym); }
  std::optional<Stroke> findCharacter(KeySym keysym) const { return layout_.findCharacter(keysym); }
  // How many codes can carry characters at most: the spare codes, lent or not.
  std::size_t spareCodes() const { return layout_.spareCodes(); }

  // What lendSpares did.
  struct Lending {
    // How many of the symbols are on spares: 0 when none could be placed.
    std::size_t placed = 0;
    // It waited for spares: the layout or the group may have changed meanwhile.
    bool waited = false;
    // When none could be placed: the windows whose answers to pings it awaited
    // when the wait ended, how long it waited, and the focused client's window then.
    std::vector<Window> unanswered;
    std::chrono::milliseconds waitedFor{0};
    Window focused = None;
  };

  // Puts the first of `keysyms` (distinct) on spare codes, both levels alike so
  // that Shift does not change them: those this instance already carries, then
  // on free spares or ones taken back, then on its own spares least recently
  // pressed, once the presses on all of those have been handled. Waits while none
  // can be placed, up to kSpareWait or until the time this instance's own presses
  // on them count as handled if that is later. Codes given new symbols are
  // pressed only once the focused client has taken the new keymap on each of its
  // process's connections (ProcessConnections), within the same wait, or, for a
  // client that answers no pings, once a client within the time budget would
  // have handled the notices of the change (awaitNotices).
  Lending lendSpares(const std::vector<KeySym>& keysyms);
  // The spare code that carries `keysym`.
  std::optional<KeyCode> spareFor(KeySym keysym) const;

  // Enters presses of `codes`, in order, that the server has been sent, behind
  // every press the records know of, and lists when they will have been handled;
  // presses on spares count for the client focused now. Reading the records
  // makes a round trip, after which the server has taken them.
  void pressesSent(const std::vector<KeyCode>& codes);
  // The text or key is over: other instances may take the spares lent once their
  // presses have been handled.
  void lendingDone();

 private:
  struct Spare {
    KeyCode code;
    KeySym keysym;
    // As listed: 0 while this instance holds it.
    std::int64_t freeAfterMs = 0;
    // Wall-clock microseconds by which its last press for a client that answers
    // no pings counts as handled; 0 before one.
    std::int64_t handledByUs = 0;
    // The stamp of its last press, for the order of pressing; 0 before one.
    std::uint64_t pressedAt = 0;
    // Clients answering pings that it was pressed for, each with its last press.
    std::vector<AwaitedPresses> awaited;
  };
  // What lending waits for, when it placed nothing.
  struct LendingWait {
    // Wall-clock microseconds: when to try again.
    std::int64_t retryAt;
    // When this instance's own presses on the spares to remap count as handled.
    std::int64_t ownReadyAt = 0;
    // Clients to ping, each with the stamp its answer must cover.
    std::vector<AwaitedPresses> pings;
  };

  // Places what it can; sets `keymapChanged` when it gave codes new symbols.
  std::size_t tryLending(const std::vector<KeySym>& keysyms, LendingWait& wait, bool& keymapChanged);
  // The clients' windows that have not answered a ping covering their stamps.
  std::vector<Window> unansweredOf(const std::vector<AwaitedPresses>& pings) const;
  // Pings the clients until each has answered a ping covering its stamp, or the
  // wall clock reaches `untilUs`; returns the windows that did not answer.
  std::vector<Window> awaitAnswers(const std::vector<AwaitedPresses>& pings, std::int64_t untilUs);
  // Until a client that answers no pings, within the time budget, has handled
  // the presses sent before the keymap changed and then the notices of the
  // change (ClientQueue::kKeymapNotices); no later than `giveUpAt`
  // (microseconds), unless that leaves less than kKeymapNotices.
  void awaitNotices(std::int64_t giveUpAt);
  // The pings that show the other connections of `client`'s process have taken
  // the keymap as it is now.
  std::vector<AwaitedPresses> keymapPings(Window client);
  // The other records, with a stamp for each line of clients awaited that was
  // not read before.
  std::vector<SpareRecords::Listed> readOthers();
  // Another instance's spare that this one may take: freed, or its owner gone,
  // and each client awaited has answered a ping covering the line's first
  // reading, or its code carries another symbol now.
  bool takeable(const SpareRecords::Listed& listed, const LentSpare& spare, const KeymapSnapshot& keymap,
                std::int64_t nowMs) const;
  // Another instance lists `code` and it is not takeable.
  bool heldByOthers(const std::vector<SpareRecords::Listed>& others, KeyCode code, const KeymapSnapshot& keymap,
                    std::int64_t nowMs) const;
  // The stamp of the first reading of the line, when it was among those read last;
  // a line not read yet gets its stamp when it is.
  std::optional<std::uint64_t> lineStamp(const SpareRecords::Listed& listed, const AwaitedPresses& awaited) const;
  // The pings a line needs before it is takeable.
  void pingsFor(const SpareRecords::Listed& listed, const LentSpare& spare, std::vector<AwaitedPresses>& pings) const;
  // Every client that the spare was pressed for has handled its presses.
  bool pressesHandled(const Spare& spare, std::int64_t nowUs) const;
  // Gives back the spares whose presses are handled within kGiveBackWait, after
  // waiting for them.
  void giveBack();
  // Forgets the spares whose codes carry other symbols now, moves the ones that
  // another instance took once they were free to left_, and forgets the left
  // entries whose codes no longer carry their symbols.
  void sortOutTaken(const std::vector<SpareRecords::Listed>& others, const KeymapSnapshot& keymap,
                    std::int64_t nowMs);
  // Writes the claims in this instance's record and reads the other records
  // again: they are returned when none of them holds any of `claimed`, their
  // lines judged by what `keymap` carries.
  std::optional<std::vector<SpareRecords::Listed>> claimsHold(const std::vector<LentSpare>& extra,
                                                              const std::vector<KeyCode>& claimed,
                                                              const KeymapSnapshot& keymap);
  // Deletes the records of owners gone whose presses are handled and whose codes
  // need them no more.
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
  ClientQueue queue_;
  ClientPings pings_;
  // The stamp of the first reading of each line of clients awaited read last, by
  // its record, window and the owner's stamp.
  std::map<std::tuple<Atom, Window, std::uint64_t>, std::uint64_t> lineStamps_;
  bool lendingChanged_ = false;
  std::minstd_rand backOff_;
};

}  // namespace pelmora
