#include "X11Keyboard.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "KeymapSnapshot.h"
#include "XErrorTrap.h"

namespace pelmora {
namespace {

using Listed = SpareRecords::Listed;

// How often an instance looks again for a spare that others hold.
constexpr std::chrono::milliseconds kSparePoll{20};
// The longest random delay before claiming again after a claim collided.
constexpr int kBackOffMs = 10;

std::atomic<unsigned long> instanceCount{0};

std::int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t nowMs() { return nowUs() / 1000; }

// Records hold milliseconds: rounded up, so that a time never comes early.
std::int64_t ceilMs(std::int64_t us) { return (us + 999) / 1000; }

std::int64_t inUs(std::chrono::milliseconds duration) {
  return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

// Another instance may take the code: its owner freed it, or ended holding it.
bool released(const LentSpare& spare, const SpareOwner& owner, std::int64_t now) {
  return spare.freeAfterMs != 0 ? spare.freeAfterMs <= now : ownerGone(owner);
}

// When the presses that the other records list count as handled, allowance aside.
std::int64_t listedPressesEndUs(const std::vector<Listed>& others) {
  std::int64_t endUs = 0;
  for (const Listed& listed : others) endUs = std::max(endUs, listed.record.handledMs * 1000);
  return endUs;
}

bool contains(const std::vector<KeyCode>& codes, KeyCode code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

X11Keyboard::X11Keyboard(Display* display)
    : display_(display),
      owner_(currentProcessOwner(++instanceCount)),
      records_(display, owner_),
      layout_(display),
      pings_(display),
      backOff_(static_cast<std::minstd_rand::result_type>(getpid() * 7919 + owner_.instance)) {
  XDisplayKeycodes(display_, &minCode_, &maxCode_);
  readLayout();
}

X11Keyboard::~X11Keyboard() {
  if (!spares_.empty() || !left_.empty()) giveBack();
  XErrorTrap trap(display_);
  writeRecord();
}

void X11Keyboard::giveBack() {
  const auto until = nowUs() + inUs(kGiveBackWait);
  for (;;) {
    std::int64_t timedAt = 0;
    bool answerAwaited = false;
    for (const Spare& spare : spares_) {
      for (const AwaitedPresses& awaited : spare.awaited) {
        pings_.ping(awaited.window, awaited.stamp);
        answerAwaited = answerAwaited || !pings_.handled(awaited.window, awaited.stamp);
      }
      if (spare.handledByUs <= until) timedAt = std::max(timedAt, spare.handledByUs);
    }
    const auto now = nowUs();
    if (now >= until || (!answerAwaited && timedAt <= now)) break;
    pings_.wait(answerAwaited ? until : timedAt);
  }
  pings_.settle();

  XErrorTrap trap(display_);
  KeymapSnapshot keymap(display_, minCode_, maxCode_);
  sortOutTaken(readOthers(), keymap, nowMs());
  const std::vector<Spare> before = spares_;
  std::vector<KeyCode> givenBack;
  const auto now = nowUs();
  for (Spare& spare : spares_) {
    if (!pressesHandled(spare, now) || keymap.isDown(spare.code)) continue;
    spare.freeAfterMs = 0;
    givenBack.push_back(spare.code);
  }
  // A claim that collides leaves every spare listed as it was, for a later
  // instance to take back.
  if (!givenBack.empty() && claimsHold({}, givenBack, keymap)) {
    KeymapSnapshot current(display_, minCode_, maxCode_);
    for (const Spare& spare : spares_)
      if (contains(givenBack, spare.code) && current.carriesOnly(spare.code, spare.keysym))
        current.map(spare.code, NoSymbol);
    spares_.erase(std::remove_if(spares_.begin(), spares_.end(),
                                 [&](const Spare& spare) { return contains(givenBack, spare.code); }),
                  spares_.end());
  } else {
    spares_ = before;
  }
}

void X11Keyboard::readLayout() {
  layout_.update([this] { return listedCodes(); });
}

// Own spares whose codes carry other symbols now are layout keys again.
std::vector<KeyCode> X11Keyboard::listedCodes() {
  XErrorTrap trap(display_);
  const auto others = readOthers();
  sortOutTaken(others, KeymapSnapshot(display_, minCode_, maxCode_), nowMs());
  writeRecord();
  std::vector<KeyCode> codes;
  for (const Listed& listed : others)
    for (const LentSpare& spare : listed.record.spares) codes.push_back(spare.code);
  for (const Spare& spare : spares_) codes.push_back(spare.code);
  for (const LentSpare& left : left_) codes.push_back(left.code);
  return codes;
}

std::optional<KeyCode> X11Keyboard::spareFor(KeySym keysym) const {
  for (const Spare& spare : spares_)
    if (spare.keysym == keysym) return spare.code;
  return std::nullopt;
}

X11Keyboard::Lending X11Keyboard::lendSpares(const std::vector<KeySym>& keysyms) {
  Lending lending;
  if (keysyms.empty()) return lending;
  const auto startedAt = nowUs();
  auto giveUpAt = startedAt + inUs(kSpareWait);
  bool keymapChanged = false;
  for (;;) {
    LendingWait wait{std::numeric_limits<std::int64_t>::max(), 0, {}};
    lending.placed = tryLending(keysyms, wait, keymapChanged);
    if (lending.placed > 0) break;
    // The client is that far behind: remapping sooner would change what it reads.
    giveUpAt = std::max(giveUpAt, wait.ownReadyAt);
    if (nowUs() >= giveUpAt) {
      lending.unanswered = unansweredOf(wait.pings);
      break;
    }
    for (const AwaitedPresses& ping : wait.pings) pings_.ping(ping.window, ping.stamp);
    lending.waited = true;
    // A window found gone needs no answer: try again at once.
    if (!wait.pings.empty() && unansweredOf(wait.pings).empty()) continue;
    pings_.wait(std::min({wait.retryAt, nowUs() + inUs(kSparePoll), giveUpAt}));
  }
  if (lending.placed > 0 && keymapChanged) {
    const Window client = pings_.focusedClient();
    if (client == None) {
      awaitNotices(giveUpAt);
    } else {
      lending.unanswered = awaitAnswers(keymapPings(client), giveUpAt);
      if (!lending.unanswered.empty()) lending.placed = 0;
    }
  }
  pings_.settle();
  if (!lending.unanswered.empty()) {
    lending.waitedFor = std::chrono::milliseconds((nowUs() - startedAt) / 1000);
    lending.focused = pings_.focusedClient();
  }
  return lending;
}

void X11Keyboard::awaitNotices(std::int64_t giveUpAt) {
  XErrorTrap trap(display_);
  const auto knownEndUs = listedPressesEndUs(records_.readOthers());
  const auto now = nowUs();
  const auto handledAt = queue_.startFor(knownEndUs, now) + inUs(ClientQueue::kKeymapNotices);
  const auto until = std::max(now + inUs(ClientQueue::kKeymapNotices), std::min(handledAt, giveUpAt));
  std::this_thread::sleep_for(std::chrono::microseconds(until - now));
}

std::vector<Window> X11Keyboard::unansweredOf(const std::vector<AwaitedPresses>& pings) const {
  std::vector<Window> unanswered;
  for (const AwaitedPresses& ping : pings)
    if (!pings_.handled(ping.window, ping.stamp) &&
        std::find(unanswered.begin(), unanswered.end(), ping.window) == unanswered.end())
      unanswered.push_back(ping.window);
  return unanswered;
}

std::vector<Window> X11Keyboard::awaitAnswers(const std::vector<AwaitedPresses>& pings, std::int64_t untilUs) {
  for (;;) {
    for (const AwaitedPresses& ping : pings) pings_.ping(ping.window, ping.stamp);
    auto unanswered = unansweredOf(pings);
    if (unanswered.empty() || nowUs() >= untilUs) return unanswered;
    pings_.wait(untilUs);
  }
}

// Each ping goes out after the keymap change, so that its answer comes after
// the connection has handled the server's notice of it.
std::vector<AwaitedPresses> X11Keyboard::keymapPings(Window client) {
  XErrorTrap trap(display_);
  const std::uint64_t changedAt = pings_.stamp();
  std::vector<AwaitedPresses> pings;
  for (Window window : pings_.otherConnectionsOf(client)) pings.push_back(AwaitedPresses{window, changedAt});
  return pings;
}

std::vector<Listed> X11Keyboard::readOthers() {
  auto others = records_.readOthers();
  std::map<std::tuple<Atom, Window, std::uint64_t>, std::uint64_t> stamps;
  std::uint64_t readAt = 0;
  for (const Listed& listed : others)
    for (const LentSpare& spare : listed.record.spares)
      for (const AwaitedPresses& awaited : spare.awaited) {
        const auto line = std::make_tuple(listed.property, awaited.window, awaited.stamp);
        const auto known = lineStamps_.find(line);
        if (known != lineStamps_.end()) {
          stamps.insert(*known);
        } else {
          if (readAt == 0) readAt = pings_.stamp();
          stamps.emplace(line, readAt);
        }
      }
  lineStamps_ = std::move(stamps);
  return others;
}

std::optional<std::uint64_t> X11Keyboard::lineStamp(const Listed& listed, const AwaitedPresses& awaited) const {
  const auto line = lineStamps_.find(std::make_tuple(listed.property, awaited.window, awaited.stamp));
  if (line == lineStamps_.end()) return std::nullopt;
  return line->second;
}

void X11Keyboard::pingsFor(const Listed& listed, const LentSpare& spare, std::vector<AwaitedPresses>& pings) const {
  for (const AwaitedPresses& awaited : spare.awaited) {
    const auto stamp = lineStamp(listed, awaited);
    if (stamp && !pings_.handled(awaited.window, *stamp)) pings.push_back(AwaitedPresses{awaited.window, *stamp});
  }
}

bool X11Keyboard::takeable(const Listed& listed, const LentSpare& spare, const KeymapSnapshot& keymap,
                           std::int64_t now) const {
  if (!released(spare, listed.record.owner, now)) return false;
  // Changed since: a press listed that the client has not handled reads what the
  // code carries when it is handled, whatever waits now.
  if (!keymap.carriesOnly(spare.code, spare.keysym)) return true;
  return std::all_of(spare.awaited.begin(), spare.awaited.end(), [&](const AwaitedPresses& awaited) {
    const auto stamp = lineStamp(listed, awaited);
    return stamp && pings_.handled(awaited.window, *stamp);
  });
}

bool X11Keyboard::heldByOthers(const std::vector<Listed>& others, KeyCode code, const KeymapSnapshot& keymap,
                               std::int64_t now) const {
  return std::any_of(others.begin(), others.end(), [&](const Listed& listed) {
    return std::any_of(listed.record.spares.begin(), listed.record.spares.end(), [&](const LentSpare& spare) {
      return spare.code == code && !takeable(listed, spare, keymap, now);
    });
  });
}

bool X11Keyboard::pressesHandled(const Spare& spare, std::int64_t now) const {
  return spare.handledByUs <= now &&
         std::all_of(spare.awaited.begin(), spare.awaited.end(), [&](const AwaitedPresses& awaited) {
           return pings_.handled(awaited.window, awaited.stamp);
         });
}

void X11Keyboard::sortOutTaken(const std::vector<Listed>& others, const KeymapSnapshot& keymap,
                               std::int64_t now) {
  spares_.erase(std::remove_if(spares_.begin(), spares_.end(),
                               [&](const Spare& spare) { return !keymap.carriesOnly(spare.code, spare.keysym); }),
                spares_.end());
  for (auto spare = spares_.begin(); spare != spares_.end();) {
    // Claimed by another only once its clients had answered: none is awaited any more.
    if (spare->freeAfterMs != 0 && heldByOthers(others, spare->code, keymap, now)) {
      left_.push_back(LentSpare{spare->code, spare->keysym, spare->freeAfterMs, {}});
      spare = spares_.erase(spare);
    } else {
      ++spare;
    }
  }
  left_.erase(std::remove_if(left_.begin(), left_.end(),
                             [&](const LentSpare& left) { return !keymap.carriesOnly(left.code, left.keysym); }),
              left_.end());
}

std::optional<std::vector<Listed>> X11Keyboard::claimsHold(const std::vector<LentSpare>& extra,
                                                           const std::vector<KeyCode>& claimed,
                                                           const KeymapSnapshot& keymap) {
  writeRecord(extra);
  auto others = readOthers();
  const auto now = nowMs();
  for (KeyCode code : claimed)
    if (heldByOthers(others, code, keymap, now)) return std::nullopt;
  return others;
}

void X11Keyboard::removeLeftRecords(const std::vector<Listed>& others, const KeymapSnapshot& keymap) {
  const auto now = nowMs();
  for (const Listed& listed : others) {
    if (listed.record.handledMs > now || !ownerGone(listed.record.owner)) continue;
    const bool needed =
        std::any_of(listed.record.spares.begin(), listed.record.spares.end(), [&](const LentSpare& spare) {
          return !released(spare, listed.record.owner, now) ||
                 (keymap.carriesOnly(spare.code, spare.keysym) && spareFor(spare.keysym) != spare.code);
        });
    if (!needed) records_.remove(listed.property);
  }
}

void X11Keyboard::writeRecord(const std::vector<LentSpare>& extra) {
  std::vector<LentSpare> listed;
  for (Spare& spare : spares_) {
    spare.awaited.erase(std::remove_if(spare.awaited.begin(), spare.awaited.end(),
                                       [&](const AwaitedPresses& awaited) {
                                         return pings_.handled(awaited.window, awaited.stamp);
                                       }),
                        spare.awaited.end());
    listed.push_back(LentSpare{spare.code, spare.keysym, spare.freeAfterMs, spare.awaited});
  }
  listed.insert(listed.end(), extra.begin(), extra.end());
  listed.insert(listed.end(), left_.begin(), left_.end());
  // Kept while other instances must count the presses it lists.
  if (listed.empty() && queue_.endUs() <= nowUs()) records_.removeOwn();
  else records_.writeOwn(ceilMs(queue_.endUs()), listed);
}

std::size_t X11Keyboard::tryLending(const std::vector<KeySym>& keysyms, LendingWait& wait, bool& keymapChanged) {
  XErrorTrap trap(display_);
  // The keymap first, then the records: a code that another instance mapped is
  // listed by then.
  KeymapSnapshot keymap(display_, minCode_, maxCode_);
  const auto others = readOthers();
  const auto now = nowMs();
  sortOutTaken(others, keymap, now);

  // Codes that no instance holds, with no symbol or only that of a listing freed.
  const auto freedSymbol = [&](KeyCode code) -> KeySym {
    for (const Listed& listed : others)
      for (const LentSpare& spare : listed.record.spares)
        if (spare.code == code && takeable(listed, spare, keymap, now) && keymap.carriesOnly(code, spare.keysym))
          return spare.keysym;
    for (const LentSpare& left : left_)
      if (left.code == code && keymap.carriesOnly(code, left.keysym)) return left.keysym;
    return NoSymbol;
  };
  std::vector<LentSpare> available;
  for (int number = minCode_; number <= maxCode_; ++number) {
    const auto code = static_cast<KeyCode>(number);
    if (keymap.isDown(code) || heldByOthers(others, code, keymap, now) ||
        std::any_of(spares_.begin(), spares_.end(), [&](const Spare& spare) { return spare.code == code; }))
      continue;
    if (keymap.unmapped(code)) available.push_back(LentSpare{code, NoSymbol, 0, {}});
    else if (const KeySym carried = freedSymbol(code); carried != NoSymbol)
      available.push_back(LentSpare{code, carried, 0, {}});
  }
  // Freed codes whose clients have not answered since the line was read: pinged
  // when nothing can be lent without them.
  std::vector<AwaitedPresses> freedPings;
  for (const Listed& listed : others)
    for (const LentSpare& spare : listed.record.spares) {
      if (spare.freeAfterMs > now) wait.retryAt = std::min(wait.retryAt, spare.freeAfterMs * 1000);
      if (released(spare, listed.record.owner, now) && keymap.carriesOnly(spare.code, spare.keysym))
        pingsFor(listed, spare, freedPings);
    }

  // Own spares that carry none of the symbols, least recently pressed first; by
  // position, as lending available codes adds to spares_.
  std::vector<std::size_t> reusable;
  for (std::size_t i = 0; i < spares_.size(); ++i)
    if (!keymap.isDown(spares_[i].code) &&
        std::find(keysyms.begin(), keysyms.end(), spares_[i].keysym) == keysyms.end())
      reusable.push_back(i);
  std::sort(reusable.begin(), reusable.end(),
            [&](std::size_t a, std::size_t b) { return spares_[a].pressedAt < spares_[b].pressedAt; });
  const auto missing = static_cast<std::size_t>(std::count_if(
      keysyms.begin(), keysyms.end(), [&](KeySym keysym) { return !spareFor(keysym); }));
  // Instances that each hold spares for later characters, and wait for more,
  // would wait on each other: the run is cut short instead, and own spares of
  // the characters typed last are remapped, the last one first.
  if (available.empty() && reusable.empty() && missing > 0) {
    const auto firstMissing = std::find_if(keysyms.begin(), keysyms.end(),
                                           [&](KeySym keysym) { return !spareFor(keysym); });
    for (auto later = keysyms.end(); later != firstMissing + 1;) {
      --later;
      for (std::size_t i = 0; i < spares_.size(); ++i)
        if (spares_[i].keysym == *later && !keymap.isDown(spares_[i].code)) reusable.push_back(i);
    }
  }
  const std::size_t lending = std::min(missing, available.size() + reusable.size());
  const std::size_t remapping = lending > available.size() ? lending - available.size() : 0;
  // The spares are remapped together, once the last of them is ready, so that
  // each run of text is as long as the spares allow.
  std::int64_t readyAt = 0;
  std::vector<AwaitedPresses> ownPings;
  for (std::size_t i = 0; i < remapping; ++i) {
    const Spare& spare = spares_[reusable[i]];
    readyAt = std::max(readyAt, spare.handledByUs);
    for (const AwaitedPresses& awaited : spare.awaited)
      if (!pings_.handled(awaited.window, awaited.stamp)) ownPings.push_back(awaited);
  }
  if (readyAt > nowUs() || !ownPings.empty()) {
    if (readyAt > nowUs()) {
      wait.retryAt = std::min(wait.retryAt, readyAt);
      wait.ownReadyAt = readyAt;
    }
    wait.pings = std::move(ownPings);
    wait.pings.insert(wait.pings.end(), freedPings.begin(), freedPings.end());
    writeRecord();
    return 0;
  }

  const std::vector<Spare> before = spares_;
  // Spares freed before are claimed again: this instance types on all of its
  // spares until the text is over.
  std::vector<KeyCode> claimed;
  for (const Spare& spare : spares_)
    if (spare.freeAfterMs != 0) claimed.push_back(spare.code);
  // The codes to map, with the symbol each carried when the keymap was read.
  std::vector<LentSpare> remapped;
  std::size_t placed = 0, nextAvailable = 0, nextReusable = 0;
  for (; placed < keysyms.size(); ++placed) {
    const KeySym keysym = keysyms[placed];
    if (spareFor(keysym)) continue;
    if (nextAvailable < available.size()) {
      const LentSpare& code = available[nextAvailable++];
      spares_.push_back(Spare{code.code, keysym, 0, 0, 0, {}});
      remapped.push_back(code);
      claimed.push_back(code.code);
    } else if (nextReusable < remapping) {
      Spare& spare = spares_[reusable[nextReusable++]];
      remapped.push_back(LentSpare{spare.code, spare.keysym, 0, {}});
      spare = Spare{spare.code, keysym, 0, 0, 0, {}};
    } else {
      break;
    }
  }
  if (placed == 0) {
    spares_ = before;
    writeRecord();
    wait.pings = std::move(freedPings);
    return 0;
  }
  for (Spare& spare : spares_) spare.freeAfterMs = 0;
  // The other codes freed are taken back, to be unmapped.
  std::vector<LentSpare> takenBack;
  for (std::size_t i = nextAvailable; i < available.size(); ++i) {
    if (available[i].keysym == NoSymbol) continue;
    takenBack.push_back(available[i]);
    claimed.push_back(available[i].code);
  }

  const auto othersNow = claimsHold(takenBack, claimed, keymap);
  if (!othersNow) {
    spares_ = before;
    writeRecord();
    wait.retryAt = std::min(wait.retryAt, nowUs() + 1000 * static_cast<std::int64_t>(1 + backOff_() % kBackOffMs));
    return 0;
  }
  // No other instance maps the claimed codes now; a code whose symbol changed
  // since the keymap was read belongs to whatever changed it.
  KeymapSnapshot current(display_, minCode_, maxCode_);
  const auto stillCarries = [&](const LentSpare& code) {
    return code.keysym == NoSymbol ? current.unmapped(code.code) : current.carriesOnly(code.code, code.keysym);
  };
  const bool keymapKept =
      std::all_of(remapped.begin(), remapped.end(), stillCarries) &&
      std::all_of(spares_.begin(), spares_.end(), [&](const Spare& spare) {
        return current.carriesOnly(spare.code, spare.keysym) ||
               std::any_of(remapped.begin(), remapped.end(),
                           [&](const LentSpare& code) { return code.code == spare.code; });
      });
  if (!keymapKept) {
    spares_ = before;
    writeRecord();
    wait.retryAt = nowUs();
    return 0;
  }
  for (const Spare& spare : spares_)
    if (!current.carriesOnly(spare.code, spare.keysym)) current.map(spare.code, spare.keysym);
  for (const LentSpare& taken : takenBack)
    if (stillCarries(taken)) current.map(taken.code, NoSymbol);
  left_.erase(std::remove_if(left_.begin(), left_.end(),
                             [&](const LentSpare& left) { return contains(claimed, left.code); }),
              left_.end());
  removeLeftRecords(*othersNow, current);
  writeRecord();
  lendingChanged_ = true;
  keymapChanged = keymapChanged || !remapped.empty();
  return trap.failedAfterSync() ? 0 : placed;
}

void X11Keyboard::pressesSent(const std::vector<KeyCode>& codes) {
  if (codes.empty()) return;
  const auto others = records_.readOthers();
  const auto now = nowMs();
  // What an owner gone left, once it says nothing any more.
  for (const Listed& listed : others)
    if (listed.record.spares.empty() && listed.record.handledMs <= now && ownerGone(listed.record.owner))
      records_.remove(listed.property);
  const std::int64_t start = queue_.enqueue(listedPressesEndUs(others), nowUs(), codes.size());
  const bool onSpares = std::any_of(codes.begin(), codes.end(), [&](KeyCode code) {
    return std::any_of(spares_.begin(), spares_.end(), [&](const Spare& spare) { return spare.code == code; });
  });
  if (onSpares) {
    const Window client = pings_.focusedClient();
    const std::uint64_t stamp = pings_.stamp();
    for (std::size_t i = 0; i < codes.size(); ++i)
      for (Spare& spare : spares_) {
        if (spare.code != codes[i]) continue;
        spare.pressedAt = stamp;
        if (client == None) {
          spare.handledByUs = ClientQueue::handledBy(start, i + 1);
          continue;
        }
        const auto awaited = std::find_if(spare.awaited.begin(), spare.awaited.end(),
                                          [&](const AwaitedPresses& presses) { return presses.window == client; });
        if (awaited != spare.awaited.end()) awaited->stamp = stamp;
        else spare.awaited.push_back(AwaitedPresses{client, stamp});
      }
  }
  writeRecord();
}

void X11Keyboard::lendingDone() {
  if (!lendingChanged_) return;
  lendingChanged_ = false;
  XErrorTrap trap(display_);
  const auto now = nowUs();
  for (Spare& spare : spares_)
    if (spare.freeAfterMs == 0) spare.freeAfterMs = std::max<std::int64_t>(1, ceilMs(std::max(spare.handledByUs, now)));
  writeRecord();
}

}  // namespace pelmora
