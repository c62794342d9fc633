#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SpareOwner.h"

namespace pelmora {

// Presses on a spare that went to a client answering pings (ClientPings), not
// known to be handled: the client's window, and the owner's stamp of the last
// of them, which grows with each press so that a line read twice, the same, was
// not pressed again in between.
struct AwaitedPresses {
  Window window = None;
  std::uint64_t stamp = 0;
};

// A spare key code that an input instance lists as its own.
struct LentSpare {
  KeyCode code = 0;
  KeySym keysym = NoSymbol;
  // Wall-clock milliseconds after which another instance may take the code;
  // 0 while its owner types on it, or claims it.
  std::int64_t freeAfterMs = 0;
  // Another instance takes the code only once each of these clients has
  // answered a ping sent after it read them.
  std::vector<AwaitedPresses> awaited;
};

// One instance's record of its spares and of its presses, a property of the root
// window that only that instance writes.
struct SpareRecord {
  SpareOwner owner;
  // Wall-clock milliseconds by which the focused client will have handled every
  // press the owner sent, allowance aside (ClientQueue).
  std::int64_t handledMs = 0;
  std::vector<LentSpare> spares;
};

// The record's text: the owner's line, the line of its presses, then one per
// spare (code, symbol, when free, then a window and a stamp for each client
// awaited); spare lines that do not parse are dropped, and a record without its
// owner's line is none.
std::string formatSpareRecord(const SpareRecord& record);
std::optional<SpareRecord> parseSpareRecord(std::string_view text);

// The records of every instance on the display's root window, each in a property
// named after its owner.
class SpareRecords {
 public:
  struct Listed {
    Atom property;
    SpareRecord record;
  };

  SpareRecords(Display* display, const SpareOwner& owner);

  // Every record but this instance's own.
  std::vector<Listed> readOthers();
  // Replaces this instance's record in one request, when it changed.
  void writeOwn(std::int64_t handledMs, const std::vector<LentSpare>& spares);
  void removeOwn();
  void remove(Atom property);

 private:
  // Notes which of the properties are records.
  void learnNames(const std::vector<Atom>& properties);

  Display* display_;
  SpareOwner owner_;
  Atom ownProperty_ = None;
  std::string written_;
  // Atom names never change: each is asked for once.
  std::unordered_map<Atom, bool> recordAtoms_;
};

}  // namespace pelmora
