#include "X11Keyboard.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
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

std::int64_t nowMs() { return wallMs(X11Keyboard::Clock::now()); }

// Another instance may take the code: its owner freed it, or ended holding it.
bool released(const LentSpare& spare, const SpareOwner& owner, std::int64_t now) {
  return spare.freeAfterMs != 0 ? spare.freeAfterMs <= now : ownerGone(owner);
}

// Another instance lists the code and has not freed it.
bool heldByOthers(const std::vector<Listed>& others, KeyCode code, std::int64_t now) {
  return std::any_of(others.begin(), others.end(), [&](const Listed& listed) {
    return std::any_of(listed.record.spares.begin(), listed.record.spares.end(), [&](const LentSpare& spare) {
      return spare.code == code && !released(spare, listed.record.owner, now);
    });
  });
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
      backOff_(static_cast<std::minstd_rand::result_type>(getpid() * 7919 + owner_.instance)) {
  XDisplayKeycodes(display_, &minCode_, &maxCode_);
  readLayout();
}

X11Keyboard::~X11Keyboard() {
  if (spares_.empty() && left_.empty()) return;
  const auto waitUntil = Clock::now() + kGiveBackWait;
  auto handledBy = Clock::time_point{};
  for (const Spare& spare : spares_)
    if (spare.presses.handledBy() <= waitUntil) handledBy = std::max(handledBy, spare.presses.handledBy());
  std::this_thread::sleep_until(handledBy);

  XErrorTrap trap(display_);
  KeymapSnapshot keymap(display_, minCode_, maxCode_);
  sortOutTaken(records_.readOthers(), keymap, nowMs());
  const std::vector<Spare> before = spares_;
  std::vector<KeyCode> givenBack;
  const auto now = Clock::now();
  for (Spare& spare : spares_) {
    if (spare.presses.handledBy() > now || keymap.isDown(spare.code)) continue;
    spare.freeAfterMs = 0;
    givenBack.push_back(spare.code);
  }
  // A claim that collides leaves every spare listed as it was, for a later
  // instance to take back.
  if (!givenBack.empty() && claimsHold({}, givenBack)) {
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
  writeRecord();
}

void X11Keyboard::readLayout() {
  layout_.update([this] { return listedCodes(); });
}

std::vector<KeyCode> X11Keyboard::listedCodes() {
  std::vector<KeyCode> codes;
  for (const Listed& listed : records_.readOthers())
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

void X11Keyboard::sortOutTaken(const std::vector<Listed>& others, const KeymapSnapshot& keymap,
                               std::int64_t now) {
  for (auto spare = spares_.begin(); spare != spares_.end();) {
    if (spare->freeAfterMs != 0 && heldByOthers(others, spare->code, now)) {
      left_.push_back(LentSpare{spare->code, spare->keysym, spare->freeAfterMs});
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
                                                           const std::vector<KeyCode>& claimed) {
  writeRecord(extra);
  auto others = records_.readOthers();
  const auto now = nowMs();
  for (KeyCode code : claimed)
    if (heldByOthers(others, code, now)) return std::nullopt;
  return others;
}

void X11Keyboard::removeLeftRecords(const std::vector<Listed>& others, const KeymapSnapshot& keymap) {
  const auto now = nowMs();
  for (const Listed& listed : others) {
    if (!ownerGone(listed.record.owner)) continue;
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
  for (const Spare& spare : spares_) listed.push_back(LentSpare{spare.code, spare.keysym, spare.freeAfterMs});
  listed.insert(listed.end(), extra.begin(), extra.end());
  listed.insert(listed.end(), left_.begin(), left_.end());
  records_.writeOwn(listed);
}

std::size_t X11Keyboard::tryLending(const std::vector<KeySym>& keysyms, Clock::time_point& retryAt) {
  XErrorTrap trap(display_);
  // The keymap first, then the records: a code that another instance mapped is
  // listed by then.
  KeymapSnapshot keymap(display_, minCode_, maxCode_);
  const auto others = records_.readOthers();
  const auto now = nowMs();
  sortOutTaken(others, keymap, now);

  // Codes that no instance holds, with no symbol or only that of a listing freed.
  const auto freedSymbol = [&](KeyCode code) -> KeySym {
    for (const Listed& listed : others)
      for (const LentSpare& spare : listed.record.spares)
        if (spare.code == code && released(spare, listed.record.owner, now) &&
            keymap.carriesOnly(code, spare.keysym))
          return spare.keysym;
    for (const LentSpare& left : left_)
      if (left.code == code && keymap.carriesOnly(code, left.keysym)) return left.keysym;
    return NoSymbol;
  };
  std::vector<LentSpare> available;
  for (int number = minCode_; number <= maxCode_; ++number) {
    const auto code = static_cast<KeyCode>(number);
    if (keymap.isDown(code) || heldByOthers(others, code, now) ||
        std::any_of(spares_.begin(), spares_.end(), [&](const Spare& spare) { return spare.code == code; }))
      continue;
    if (keymap.unmapped(code)) available.push_back(LentSpare{code, NoSymbol, 0});
    else if (const KeySym carried = freedSymbol(code); carried != NoSymbol)
      available.push_back(LentSpare{code, carried, 0});
  }
  for (const Listed& listed : others)
    for (const LentSpare& spare : listed.record.spares)
      if (spare.freeAfterMs > now) retryAt = std::min(retryAt, steadyAt(spare.freeAfterMs));

  // Own spares that carry none of the symbols, least recently pressed first; by
  // position, as lending available codes adds to spares_.
  std::vector<std::size_t> reusable;
  for (std::size_t i = 0; i < spares_.size(); ++i)
    if (!keymap.isDown(spares_[i].code) &&
        std::find(keysyms.begin(), keysyms.end(), spares_[i].keysym) == keysyms.end())
      reusable.push_back(i);
  std::sort(reusable.begin(), reusable.end(), [&](std::size_t a, std::size_t b) {
    return spares_[a].presses.handledBy() < spares_[b].presses.handledBy();
  });
  const auto missing = static_cast<std::size_t>(std::count_if(
      keysyms.begin(), keysyms.end(), [&](KeySym keysym) { return !spareFor(keysym); }));
  const std::size_t lending = std::min(missing, available.size() + reusable.size());
  const std::size_t remapping = lending > available.size() ? lending - available.size() : 0;
  // The spares are remapped together, once the last of them is ready, so that
  // each run of text is as long as the spares allow.
  const auto readyAt = remapping > 0 ? spares_[reusable[remapping - 1]].presses.handledBy() : Clock::time_point{};
  if (readyAt > Clock::now()) {
    retryAt = std::min(retryAt, readyAt);
    writeRecord();
    return 0;
  }

  const std::vector<Spare> before = spares_;
  // Spares freed before are claimed again: this instance types on all of its
  // spares until the text is over.
  std::vector<KeyCode> claimed;
  for (const Spare& spare : spares_)
    if (spare.freeAfterMs != 0) claimed.push_back(spare.code);
  std::size_t placed = 0, nextAvailable = 0, nextReusable = 0;
  for (; placed < keysyms.size(); ++placed) {
    const KeySym keysym = keysyms[placed];
    if (spareFor(keysym)) continue;
    if (nextAvailable < available.size()) {
      const KeyCode code = available[nextAvailable++].code;
      spares_.push_back(Spare{code, keysym, 0, {}});
      claimed.push_back(code);
    } else if (nextReusable < remapping) {
      Spare& spare = spares_[reusable[nextReusable++]];
      spare = Spare{spare.code, keysym, 0, {}};
    } else {
      break;
    }
  }
  if (placed == 0) {
    spares_ = before;
    writeRecord();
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

  const auto othersNow = claimsHold(takenBack, claimed);
  if (!othersNow) {
    spares_ = before;
    writeRecord();
    retryAt = std::min(retryAt, Clock::now() + std::chrono::milliseconds(1 + backOff_() % kBackOffMs));
    return 0;
  }
  // No other instance maps the claimed codes now.
  KeymapSnapshot current(display_, minCode_, maxCode_);
  for (const Spare& spare : spares_)
    if (!current.carriesOnly(spare.code, spare.keysym)) current.map(spare.code, spare.keysym);
  for (const LentSpare& taken : takenBack)
    if (!current.unmapped(taken.code)) current.map(taken.code, NoSymbol);
  left_.erase(std::remove_if(left_.begin(), left_.end(),
                             [&](const LentSpare& left) { return contains(claimed, left.code); }),
              left_.end());
  removeLeftRecords(*othersNow, current);
  writeRecord();
  lendingChanged_ = true;
  return trap.failedAfterSync() ? 0 : placed;
}

void X11Keyboard::pressesSent(const std::vector<KeyCode>& codes, Clock::time_point sentBy) {
  for (KeyCode code : codes) {
    ++pressCount_;
    for (Spare& spare : spares_)
      if (spare.code == code) spare.presses.add(pressCount_, sentBy);
  }
}

void X11Keyboard::lendingDone() {
  if (!lendingChanged_) return;
  lendingChanged_ = false;
  XErrorTrap trap(display_);
  const auto now = Clock::now();
  for (Spare& spare : spares_)
    if (spare.freeAfterMs == 0)
      spare.freeAfterMs = std::max<std::int64_t>(1, wallMs(std::max(spare.presses.handledBy(), now)));
  writeRecord();
}

}  // namespace pelmora
