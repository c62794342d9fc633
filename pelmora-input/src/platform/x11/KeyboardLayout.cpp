#include "KeyboardLayout.h"

#include <algorithm>

namespace pelmora {
namespace {

// A keymap that keeps changing while it is read is read this often at most; it
// is read again at the next update.
constexpr int kReadAttempts = 3;

std::optional<KeyboardLayout::Stroke> findIn(const std::vector<KeySym>& levels, int minCode,
                                             KeySym keysym) {
  if (keysym == NoSymbol) return std::nullopt;
  for (std::size_t level = 0; level < 2; ++level)
    for (std::size_t at = level; at < levels.size(); at += 2)
      if (levels[at] == keysym)
        return KeyboardLayout::Stroke{static_cast<KeyCode>(minCode + at / 2), level == 1};
  return std::nullopt;
}

// The keymap's and the group's notices; other XKB events are for others.
Bool isNotice(Display*, XEvent* event, XPointer xkbEvent) {
  if (event->type == MappingNotify) return True;
  if (event->type != *reinterpret_cast<const int*>(xkbEvent)) return False;
  const int type = reinterpret_cast<const XkbAnyEvent*>(event)->xkb_type;
  return type == XkbMapNotify || type == XkbNewKeyboardNotify || type == XkbStateNotify;
}

}  // namespace

KeyboardLayout::KeyboardLayout(Display* display) : display_(display) {
  XDisplayKeycodes(display_, &minCode_, &maxCode_);
  int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display_, &opcode, &xkbEvent_, &errorBase, &major, &minor)) {
    const unsigned notices = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, notices, notices);
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  }
}

// Only the keyboard's notices: the connection's other events are for others.
void KeyboardLayout::takeNotices() {
  if (XPending(display_) == 0) return;
  XEvent event;
  while (XCheckIfEvent(display_, &event, isNotice, reinterpret_cast<XPointer>(&xkbEvent_))) {
    if (event.type == xkbEvent_ && reinterpret_cast<const XkbAnyEvent&>(event).xkb_type == XkbStateNotify)
      groupStale_ = true;
    else
      mapStale_ = true;
  }
}

bool KeyboardLayout::changed() {
  takeNotices();
  return mapStale_ || groupStale_;
}

// The keymap first, then the lent codes: a code that an instance maps is listed
// before. A change in between is told by a notice that comes before the replies.
void KeyboardLayout::update(const std::function<std::vector<KeyCode>()>& listedCodes) {
  takeNotices();
  if (!mapStale_) return;
  std::vector<KeyCode> listed;
  for (int attempt = 0; attempt < kReadAttempts && mapStale_; ++attempt) {
    mapStale_ = false;
    xkb_.reset(XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    listed = listedCodes();
    takeNotices();
  }

  listed_.assign(maxCode_ + 1, false);
  for (KeyCode code : listed) listed_[code] = true;
  spareCodes_ = 0;
  for (int code = minCode_; code <= maxCode_; ++code) {
    const KeySym* symbols = xkb_ ? XkbKeySymsPtr(xkb_.get(), code) : nullptr;
    const int count = xkb_ ? XkbKeyNumSyms(xkb_.get(), code) : 0;
    if (listed_[code] || std::all_of(symbols, symbols + count, [](KeySym k) { return k == NoSymbol; }))
      ++spareCodes_;
  }
  firstGroup_ = levels(0);
  activeGroup_ = levels(activeGroupNumber_);
}

void KeyboardLayout::readActiveGroup() {
  takeNotices();
  if (!groupStale_) return;
  groupStale_ = false;
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  if (state.group == activeGroupNumber_) return;
  activeGroupNumber_ = state.group;
  activeGroup_ = levels(activeGroupNumber_);
}

std::vector<KeySym> KeyboardLayout::levels(unsigned group) const {
  std::vector<KeySym> levels((maxCode_ - minCode_ + 1) * 2, NoSymbol);
  if (!xkb_) return levels;
  for (int code = minCode_; code <= maxCode_; ++code) {
    if (listed_[code]) continue;
    for (unsigned level = 0; level < 2; ++level) {
      unsigned consumed = 0;
      KeySym keysym = NoSymbol;
      if (XkbTranslateKeyCode(xkb_.get(), static_cast<KeyCode>(code),
                              XkbBuildCoreState(level == 0 ? 0 : ShiftMask, group), &consumed, &keysym))
        levels[(code - minCode_) * 2 + level] = keysym;
    }
  }
  return levels;
}

std::optional<KeyboardLayout::Stroke> KeyboardLayout::findKey(KeySym keysym) const {
  return findIn(firstGroup_, minCode_, keysym);
}

std::optional<KeyboardLayout::Stroke> KeyboardLayout::findCharacter(KeySym keysym) const {
  return findIn(activeGroup_, minCode_, keysym);
}

}  // namespace pelmora
