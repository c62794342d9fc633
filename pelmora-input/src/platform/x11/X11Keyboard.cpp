#include "X11Keyboard.h"

#include <algorithm>
#include <thread>

#include "XErrorTrap.h"

namespace pelmora {
namespace {

bool isDown(const char keys[32], KeyCode code) { return keys[code / 8] & (1 << (code % 8)); }

}  // namespace

X11Keyboard::X11Keyboard(Display* display) : display_(display) {
  XDisplayKeycodes(display_, &minCode_, &maxCode_);
  readLayout();
  for (int code = minCode_; code <= maxCode_; ++code) {
    const auto first = layout_.begin() + (code - minCode_) * keysymsPerCode_;
    if (std::all_of(first, first + keysymsPerCode_, [](KeySym k) { return k == NoSymbol; })) {
      spares_.push_back(Spare{static_cast<KeyCode>(code)});
      isSpare_.set(code);
    }
  }
}

X11Keyboard::~X11Keyboard() {
  auto handled = KeyPressBacklog::Clock::time_point{};
  for (const Spare& spare : spares_)
    if (spare.lent) handled = std::max(handled, spare.handledBy);
  std::this_thread::sleep_until(handled);
  XErrorTrap trap(display_);
  KeySym none[2] = {NoSymbol, NoSymbol};
  for (const Spare& spare : spares_)
    if (spare.lent) XChangeKeyboardMapping(display_, spare.code, 2, none, 1);
}

void X11Keyboard::readLayout() {
  const int count = maxCode_ - minCode_ + 1;
  int perCode = 0;
  KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode_), count, &perCode);
  keysymsPerCode_ = symbols ? perCode : 0;
  layout_.assign(symbols, symbols + (symbols ? count * perCode : 0));
  if (symbols) XFree(symbols);
}

std::size_t X11Keyboard::sparesUp() const {
  char keys[32];
  XQueryKeymap(display_, keys);
  return std::count_if(spares_.begin(), spares_.end(),
                       [&](const Spare& spare) { return !isDown(keys, spare.code); });
}

std::optional<X11Keyboard::Stroke> X11Keyboard::find(KeySym keysym) const {
  for (int level = 0; level < std::min(keysymsPerCode_, 2); ++level)
    for (int code = minCode_; code <= maxCode_; ++code)
      if (layout_[(code - minCode_) * keysymsPerCode_ + level] == keysym && !isSpare_[code])
        return Stroke{static_cast<KeyCode>(code), level == 1};
  return std::nullopt;
}

std::optional<KeyCode> X11Keyboard::spareFor(KeySym keysym) const {
  for (const Spare& spare : spares_)
    if (spare.keysym == keysym) return spare.code;
  return std::nullopt;
}

bool X11Keyboard::lendSpares(const std::vector<KeySym>& keysyms) {
  std::vector<KeySym> missing;
  for (KeySym keysym : keysyms)
    if (!spareFor(keysym)) missing.push_back(keysym);
  if (missing.empty()) return true;

  char keys[32];
  XQueryKeymap(display_, keys);
  std::vector<Spare*> free;
  for (Spare& spare : spares_)
    if (!isDown(keys, spare.code) &&
        std::find(keysyms.begin(), keysyms.end(), spare.keysym) == keysyms.end())
      free.push_back(&spare);
  if (free.size() < missing.size()) return false;
  std::sort(free.begin(), free.end(),
            [](const Spare* a, const Spare* b) { return a->handledBy < b->handledBy; });
  free.resize(missing.size());
  std::this_thread::sleep_until(free.back()->handledBy);

  XErrorTrap trap(display_);
  for (std::size_t i = 0; i < missing.size(); ++i) {
    KeySym symbols[2] = {missing[i], missing[i]};
    XChangeKeyboardMapping(display_, free[i]->code, 2, symbols, 1);
    free[i]->keysym = missing[i];
    free[i]->lent = true;
  }
  return !trap.failedAfterSync();
}

void X11Keyboard::pressesDelivered(const std::vector<KeyCode>& codes) {
  const auto now = KeyPressBacklog::Clock::now();
  for (KeyCode code : codes) {
    const auto handledBy = backlog_.add(now);
    for (Spare& spare : spares_)
      if (spare.code == code) spare.handledBy = handledBy;
  }
}

}  // namespace pelmora
