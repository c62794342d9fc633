#include "X11Keyboard.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ServerGrab.h"
#include "XErrorTrap.h"

namespace pelmora {
namespace {

// How often an instance looks again for a spare that others hold.
constexpr std::chrono::milliseconds kSparePoll{20};

std::atomic<unsigned long> instanceCount{0};

std::int64_t wallMs(X11Keyboard::Clock::time_point at) {
  const auto fromNow = std::chrono::duration_cast<std::chrono::milliseconds>(
      at - X11Keyboard::Clock::now());
  const auto wall = std::chrono::system_clock::now() + fromNow;
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
}

X11Keyboard::Clock::time_point steadyAt(std::int64_t ms) {
  const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  return X11Keyboard::Clock::now() +
         std::chrono::duration_cast<X11Keyboard::Clock::duration>(
             wall - std::chrono::system_clock::now());
}

void mapCode(Display* display, KeyCode code, KeySym keysym) {
  KeySym symbols[2] = {keysym, keysym};
  XChangeKeyboardMapping(display, code, 2, symbols, 1);
}

}  // namespace

// The core mapping, the lent spares and the keys down, read together under a
// server grab, and the changes made to them until it is written.
class X11Keyboard::Snapshot {
 public:
  Snapshot(Display* display, int minCode, int maxCode)
      : display_(display), minCode_(minCode), maxCode_(maxCode) {
    lent = readLentSpares(display_);
    const int count = maxCode_ - minCode_ + 1;
    KeySym* symbols =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode_), count, &perCode_);
    if (!symbols) perCode_ = 0;
    mapping_.assign(symbols, symbols + count * perCode_);
    if (symbols) XFree(symbols);
    XQueryKeymap(display_, keys_);
  }

  bool inRange(KeyCode code) const { return code >= minCode_ && code <= maxCode_; }
  bool isDown(KeyCode code) const { return keys_[code / 8] & (1 << (code % 8)); }
  bool isListed(KeyCode code) const {
    return std::any_of(lent.spares.begin(), lent.spares.end(),
                       [&](const LentSpare& spare) { return spare.code == code; });
  }
  bool unmapped(KeyCode code) const {
    return inRange(code) && std::all_of(first(code), first(code) + perCode_,
                                        [](KeySym k) { return k == NoSymbol; });
  }
  // The code types `keysym` alone: as mapped for a lent spare, and as nobody since.
  bool carriesOnly(KeyCode code, KeySym keysym) const {
    if (!inRange(code)) return false;
    const auto begin = first(code), end = begin + perCode_;
    return std::find(begin, end, keysym) != end &&
           std::all_of(begin, end, [&](KeySym k) { return k == keysym || k == NoSymbol; });
  }
  void map(KeyCode code, KeySym keysym) {
    mapCode(display_, code, keysym);
    std::fill(first(code), first(code) + perCode_, NoSymbol);
    if (keysym != NoSymbol && perCode_ >= 2) first(code)[0] = first(code)[1] = keysym;
  }
  void write() { writeLentSpares(display_, lent); }

  LentSpares lent;

 private:
  std::vector<KeySym>::iterator first(KeyCode code) {
    return mapping_.begin() + (code - minCode_) * perCode_;
  }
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

X11Keyboard::X11Keyboard(Display* display)
    : display_(display), owner_(currentProcessOwner(++instanceCount)) {
  XDisplayKeycodes(display_, &minCode_, &maxCode_);
  readLayout();
}

X11Keyboard::~X11Keyboard() {
  if (spares_.empty()) return;
  const auto waitUntil = Clock::now() + kGiveBackWait;
  auto releasableBy = Clock::time_point{};
  for (const Spare& spare : spares_)
    if (spare.releasableBy <= waitUntil) releasableBy = std::max(releasableBy, spare.releasableBy);
  std::this_thread::sleep_until(releasableBy);

  XErrorTrap trap(display_);
  ServerGrab grab(display_);
  Snapshot snapshot(display_, minCode_, maxCode_);
  const auto now = Clock::now();
  std::vector<LentSpare> kept;
  for (LentSpare& lent : snapshot.lent.spares) {
    const auto ours = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& spare) {
      return spare.code == lent.code && spare.keysym == lent.keysym;
    });
    if (!(lent.owner == owner_)) {
      kept.push_back(lent);
    } else if (!snapshot.carriesOnly(lent.code, lent.keysym)) {
      // Mapped by someone else since: no longer ours to clear.
    } else if (ours == spares_.end() ||
               (ours->releasableBy <= now && !snapshot.isDown(lent.code))) {
      snapshot.map(lent.code, NoSymbol);
    } else {
      lent.freeAfterMs = std::max<std::int64_t>(1, wallMs(ours->releasableBy));
      kept.push_back(lent);
    }
  }
  snapshot.lent.spares = kept;
  snapshot.write();
}

void X11Keyboard::readLayout() {
  XkbStateRec state{};
  XkbDescPtr xkb = nullptr;
  std::vector<LentSpare> lent;
  std::size_t unmapped = 0;
  {
    ServerGrab grab(display_);
    Snapshot snapshot(display_, minCode_, maxCode_);
    lent = snapshot.lent.spares;
    for (int code = minCode_; code <= maxCode_; ++code)
      if (snapshot.unmapped(static_cast<KeyCode>(code)) &&
          !snapshot.isListed(static_cast<KeyCode>(code)))
        ++unmapped;
    XkbGetState(display_, XkbUseCoreKbd, &state);
    xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }
  spareCodes_ = unmapped + lent.size();

  const int count = maxCode_ - minCode_ + 1;
  firstGroup_.assign(count * 2, NoSymbol);
  activeGroup_.assign(count * 2, NoSymbol);
  if (!xkb) return;
  for (int code = minCode_; code <= maxCode_; ++code) {
    if (std::any_of(lent.begin(), lent.end(),
                    [&](const LentSpare& spare) { return spare.code == code; }))
      continue;
    for (unsigned level = 0; level < 2; ++level) {
      const unsigned mods = level == 0 ? 0 : ShiftMask;
      unsigned consumed = 0;
      KeySym keysym = NoSymbol;
      const auto at = (code - minCode_) * 2 + level;
      if (XkbTranslateKeyCode(xkb, static_cast<KeyCode>(code), XkbBuildCoreState(mods, 0),
                              &consumed, &keysym))
        firstGroup_[at] = keysym;
      if (XkbTranslateKeyCode(xkb, static_cast<KeyCode>(code),
                              XkbBuildCoreState(mods, state.group), &consumed, &keysym))
        activeGroup_[at] = keysym;
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
}

namespace {
std::optional<X11Keyboard::Stroke> findIn(const std::vector<KeySym>& levels, int minCode,
                                          KeySym keysym) {
  if (keysym == NoSymbol) return std::nullopt;
  for (std::size_t level = 0; level < 2; ++level)
    for (std::size_t at = level; at < levels.size(); at += 2)
      if (levels[at] == keysym)
        return X11Keyboard::Stroke{static_cast<KeyCode>(minCode + at / 2), level == 1};
  return std::nullopt;
}
}  // namespace

std::optional<X11Keyboard::Stroke> X11Keyboard::findKey(KeySym keysym) const {
  return findIn(firstGroup_, minCode_, keysym);
}

std::optional<X11Keyboard::Stroke> X11Keyboard::findCharacter(KeySym keysym) const {
  return findIn(activeGroup_, minCode_, keysym);
}

std::optional<KeyCode> X11Keyboard::spareFor(KeySym keysym) const {
  for (const Spare& spare : spares_)
    if (spare.keysym == keysym) return spare.code;
  return std::nullopt;
}

std::size_t X11Keyboard::lendSpares(const std::vector<KeySym>& keysyms) {
  if (keysyms.empty()) return 0;
  const auto giveUpAt = Clock::now() + kSpareWait;
  for (;;) {
    auto retryAt = Clock::time_point::max();
    const std::size_t placed = tryLending(keysyms, retryAt);
    if (placed > 0) return placed;
    const auto now = Clock::now();
    if (now >= giveUpAt) return 0;
    std::this_thread::sleep_until(std::min({retryAt, now + kSparePoll, giveUpAt}));
  }
}

void X11Keyboard::keepOwnSpares(Snapshot& snapshot) {
  std::vector<Spare> kept;
  for (Spare& spare : spares_) {
    const bool listed =
        std::any_of(snapshot.lent.spares.begin(), snapshot.lent.spares.end(), [&](const LentSpare& lent) {
          return lent.code == spare.code && lent.keysym == spare.keysym && lent.owner == owner_;
        });
    if (listed && snapshot.carriesOnly(spare.code, spare.keysym)) kept.push_back(spare);
  }
  spares_ = std::move(kept);
}

void X11Keyboard::takeBackLeftSpares(Snapshot& snapshot, Clock::time_point& retryAt) {
  const auto nowMs = wallMs(Clock::now());
  std::vector<LentSpare> kept;
  for (const LentSpare& lent : snapshot.lent.spares) {
    if (lent.owner == owner_) {
      if (spareFor(lent.keysym) == lent.code) kept.push_back(lent);
      else if (snapshot.carriesOnly(lent.code, lent.keysym)) snapshot.map(lent.code, NoSymbol);
      continue;
    }
    if (!snapshot.carriesOnly(lent.code, lent.keysym)) continue;  // mapped anew by someone else
    const bool free = lent.freeAfterMs != 0 ? lent.freeAfterMs <= nowMs : ownerGone(lent.owner);
    if (free && !snapshot.isDown(lent.code)) {
      snapshot.map(lent.code, NoSymbol);
      continue;
    }
    if (lent.freeAfterMs > nowMs) retryAt = std::min(retryAt, steadyAt(lent.freeAfterMs));
    kept.push_back(lent);
  }
  snapshot.lent.spares = std::move(kept);
}

std::size_t X11Keyboard::tryLending(const std::vector<KeySym>& keysyms, Clock::time_point& retryAt) {
  XErrorTrap trap(display_);
  std::size_t placed = 0;
  {
    ServerGrab grab(display_);
    Snapshot snapshot(display_, minCode_, maxCode_);
    const std::string listed = formatLentSpares(snapshot.lent);
    keepOwnSpares(snapshot);
    takeBackLeftSpares(snapshot, retryAt);

    std::vector<KeyCode> free;
    for (int code = minCode_; code <= maxCode_; ++code) {
      const auto key = static_cast<KeyCode>(code);
      if (snapshot.unmapped(key) && !snapshot.isListed(key) && !snapshot.isDown(key))
        free.push_back(key);
    }
    // Own spares that carry none of the symbols, least recently pressed first;
    // by position, as lending free codes adds to spares_.
    std::vector<std::size_t> reusable;
    for (std::size_t i = 0; i < spares_.size(); ++i)
      if (!snapshot.isDown(spares_[i].code) &&
          std::find(keysyms.begin(), keysyms.end(), spares_[i].keysym) == keysyms.end())
        reusable.push_back(i);
    std::sort(reusable.begin(), reusable.end(), [&](std::size_t a, std::size_t b) {
      return spares_[a].handledBy < spares_[b].handledBy;
    });
    const auto missing = static_cast<std::size_t>(std::count_if(
        keysyms.begin(), keysyms.end(), [&](KeySym keysym) { return !spareFor(keysym); }));
    const std::size_t lending = std::min(missing, free.size() + reusable.size());
    const std::size_t remapping = lending > free.size() ? lending - free.size() : 0;

    // The spares are remapped together, once the last of them is ready, so that
    // each run of text is as long as the spares allow.
    const auto readyAt =
        remapping > 0 ? spares_[reusable[remapping - 1]].handledBy : Clock::time_point{};
    const bool ready = readyAt <= Clock::now();
    if (!ready) retryAt = std::min(retryAt, readyAt);
    std::size_t nextFree = 0, nextReusable = 0;
    for (; ready && placed < keysyms.size(); ++placed) {
      const KeySym keysym = keysyms[placed];
      if (spareFor(keysym)) continue;
      if (nextFree < free.size()) {
        const KeyCode code = free[nextFree++];
        snapshot.map(code, keysym);
        snapshot.lent.spares.push_back(LentSpare{code, keysym, owner_, 0});
        spares_.push_back(Spare{code, keysym, {}, {}, std::nullopt});
      } else if (nextReusable < remapping) {
        Spare& spare = spares_[reusable[nextReusable++]];
        snapshot.map(spare.code, keysym);
        for (LentSpare& lent : snapshot.lent.spares)
          if (lent.code == spare.code) lent.keysym = keysym;
        spare = Spare{spare.code, keysym, {}, {}, std::nullopt};
      } else {
        break;
      }
    }
    // This instance types on all of its spares until the text is over.
    for (LentSpare& lent : snapshot.lent.spares)
      if (lent.owner == owner_) lent.freeAfterMs = 0;
    // Unchanged while waiting: other clients see no property change then.
    if (formatLentSpares(snapshot.lent) != listed) snapshot.write();
    lendingChanged_ = true;
  }
  return trap.failedAfterSync() ? 0 : placed;
}

void X11Keyboard::pressesSent(const std::vector<KeyCode>& codes) {
  if (codes.empty()) return;
  // The reply comes once the server has taken the presses sent before.
  LentSpares lent = readLentSpares(display_);
  const auto now = Clock::now();
  KeyPressBacklog backlog(steadyAt(lent.pressesHandledByMs));
  for (KeyCode code : codes) {
    const auto before = backlog.handledBy();
    const auto handledBy = backlog.add(now);
    for (Spare& spare : spares_) {
      if (spare.code != code) continue;
      if (!spare.backlogLeftOut)
        spare.backlogLeftOut = std::max(Clock::duration::zero(), before - (now + kCarriedBacklog));
      spare.handledBy = handledBy;
      spare.releasableBy = handledBy - *spare.backlogLeftOut;
    }
  }
  lent.pressesHandledByMs = wallMs(backlog.handledBy());
  writeLentSpares(display_, lent);
}

void X11Keyboard::lendingDone() {
  if (!lendingChanged_) return;
  lendingChanged_ = false;
  XErrorTrap trap(display_);
  ServerGrab grab(display_);
  LentSpares lent = readLentSpares(display_);
  for (LentSpare& entry : lent.spares) {
    if (!(entry.owner == owner_)) continue;
    entry.freeAfterMs = wallMs(Clock::now());
    for (const Spare& spare : spares_)
      if (spare.code == entry.code && spare.keysym == entry.keysym)
        entry.freeAfterMs = std::max<std::int64_t>(1, wallMs(spare.releasableBy));
  }
  writeLentSpares(display_, lent);
}

}  // namespace pelmora
