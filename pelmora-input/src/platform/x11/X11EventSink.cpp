#include "X11EventSink.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "CapsLock.h"
#include "TextKeysyms.h"
#include "Utf8.h"
#include "XErrorTrap.h"
#include "core/InputErrors.h"

namespace pelmora {
namespace {

KeySym namedKeysym(NamedKey key) {
  switch (key) {
    case NamedKey::Return: return XK_Return;
    case NamedKey::Tab: return XK_Tab;
    case NamedKey::Space: return XK_space;
    case NamedKey::Backspace: return XK_BackSpace;
    case NamedKey::Escape: return XK_Escape;
    case NamedKey::Delete: return XK_Delete;
    case NamedKey::Home: return XK_Home;
    case NamedKey::End: return XK_End;
    case NamedKey::PageUp: return XK_Prior;
    case NamedKey::PageDown: return XK_Next;
    case NamedKey::UpArrow: return XK_Up;
    case NamedKey::DownArrow: return XK_Down;
    case NamedKey::LeftArrow: return XK_Left;
    case NamedKey::RightArrow: return XK_Right;
    case NamedKey::Shift: return XK_Shift_L;
    case NamedKey::Control: return XK_Control_L;
    case NamedKey::Option: return XK_Alt_L;
    case NamedKey::Command: return XK_Super_L;
    case NamedKey::CapsLock: return XK_Caps_Lock;
    default: break;
  }
  return XK_F1 + (static_cast<int>(key) - static_cast<int>(NamedKey::F1));
}

KeySym keysymOf(const Key& key) {
  if (const NamedKey* named = std::get_if<NamedKey>(&key)) return namedKeysym(*named);
  return characterKeysym(static_cast<unsigned char>(std::get<char>(key)));
}

// How a character is typed: its key on the layout, with Shift around it when the
// symbol is on the shift level, or else a spare code lent to its symbol.
struct CharacterStroke {
  KeySym keysym;
  std::optional<KeyCode> layoutCode;
  bool addShift = false;
};

// Which clients kept a wait for spares from ending, and for how long.
std::string unansweredPings(const X11Keyboard::Lending& lending) {
  std::string windows;
  for (Window window : lending.unanswered) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    windows += windows.empty() ? "" : ", ";
    windows += (window == lending.focused ? "the focused window " : "window ") + std::string(id);
  }
  const auto seconds = (lending.waitedFor.count() + 500) / 1000;
  return windows + " did not answer a ping within " + std::to_string(seconds) + " s";
}

}  // namespace

X11EventSink::X11EventSink() : display_(XOpenDisplay(nullptr)) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!display_ || !XTestQueryExtension(display_.get(), &eventBase, &errorBase, &major, &minor))
    throw InitError("no connection could be established: (failed creating event source)");
  keyboard_ = std::make_unique<X11Keyboard>(display_.get());
  keyRepeat_ = std::make_unique<XTestKeyRepeat>(display_.get());
}

X11EventSink::~X11EventSink() = default;

unsigned X11EventSink::queryPointer(Point& location) {
  Window root = 0, child = 0;
  int windowX = 0, windowY = 0;
  unsigned mask = 0;
  XQueryPointer(display_.get(), DefaultRootWindow(display_.get()), &root, &child, &location.x,
                &location.y, &windowX, &windowY, &mask);
  return mask;
}

PointerState X11EventSink::pointerState() {
  PointerState state;
  const unsigned mask = queryPointer(state.location);
  state.leftHeld = (mask & Button1Mask) != 0;
  state.rightHeld = (mask & Button3Mask) != 0;
  return state;
}

std::optional<KeyCode> X11EventSink::keycodeFor(const Key& key) {
  const KeySym keysym = keysymOf(key);
  keyboard_->readLayout();
  if (const auto stroke = keyboard_->findKey(keysym)) return stroke->code;
  if (keyboard_->lendSpares({keysym}).placed == 0) return std::nullopt;
  return keyboard_->spareFor(keysym);
}

bool X11EventSink::sendKeys(const std::vector<KeyEvent>& events) {
  if (events.empty()) return true;
  keyRepeat_->keepOff();
  XErrorTrap trap(display_.get());
  bool sent = true;
  std::vector<KeyCode> presses;
  for (const KeyEvent& event : events) {
    sent = XTestFakeKeyEvent(display_.get(), event.code, event.press, CurrentTime) && sent;
    if (event.press) presses.push_back(event.code);
  }
  keyboard_->pressesSent(presses);
  return !trap.failedAfterSync() && sent;
}

bool X11EventSink::postKey(const Key& key, Direction direction, EventFlags) {
  const auto held = std::find_if(pressedCodes_.begin(), pressedCodes_.end(),
                                 [&](const auto& entry) { return entry.first == key; });
  std::optional<KeyCode> code;
  if (held != pressedCodes_.end()) {
    code = held->second;
  } else if (direction == Direction::Release) {
    // Not pressed through us: release the layout's key, but lend no spare for it.
    keyboard_->readLayout();
    if (const auto stroke = keyboard_->findKey(keysymOf(key))) code = stroke->code;
    if (!code) return true;
  } else {
    code = keycodeFor(key);
  }
  if (!code) return false;

  const bool press = direction == Direction::Press;
  const bool sent = sendKeys({{*code, press}});
  keyboard_->lendingDone();
  if (!sent) return false;
  if (press && held == pressedCodes_.end()) pressedCodes_.emplace_back(key, *code);
  if (!press && held != pressedCodes_.end()) pressedCodes_.erase(held);
  return true;
}

bool X11EventSink::setCapsLock(bool locked) {
  XErrorTrap trap(display_.get());
  lockCaps(display_.get(), locked);
  return !trap.failedAfterSync();
}

bool X11EventSink::liftModifiers(LiftedModifiers& lifted) {
  std::vector<KeyEvent> releases;
  for (auto held = pressedCodes_.rbegin(); held != pressedCodes_.rend(); ++held) {
    if (modifierFlag(held->first) == 0) continue;
    lifted.codes.insert(lifted.codes.begin(), held->second);
    lifted.capsLockKey = lifted.capsLockKey || held->first == Key{NamedKey::CapsLock};
    releases.push_back({held->second, false});
  }
  if (!sendKeys(releases)) return false;
  lifted.capsLocked = capsLocked(display_.get());
  return !lifted.capsLocked || setCapsLock(false);
}

// Pressing Caps Lock's key toggles it: the key goes down again from the other
// state, so that it ends locked as before and its release acts as it would have.
bool X11EventSink::restoreModifiers(const LiftedModifiers& lifted) {
  if (lifted.capsLocked != lifted.capsLockKey && !setCapsLock(true)) return false;
  std::vector<KeyEvent> presses;
  for (KeyCode code : lifted.codes) presses.push_back({code, true});
  return sendKeys(presses);
}

// Characters off the layout go out in runs that need no more symbols than the
// spare codes this instance could lend at once, with all of a run's spare codes
// mapped before it. Each run's keys are looked up in the layout and the keyboard
// group of the moment, after any wait for spares: a layout or group switched
// during the text changes only the characters typed after it.
bool X11EventSink::typeCharacters(const std::u32string& text, std::string& stopped) {
  const std::vector<KeySym> keysyms = textKeysyms(text);
  Point unused;
  const bool shiftDown = (queryPointer(unused) & ShiftMask) != 0;
  for (std::size_t begin = 0; begin < keysyms.size();) {
    keyboard_->readLayout();
    keyboard_->readActiveGroup();
    const auto shift = keyboard_->findKey(XK_Shift_L);
    const std::size_t runSymbols = std::max<std::size_t>(1, keyboard_->spareCodes());
    std::vector<CharacterStroke> strokes;
    std::vector<KeySym> onSpares;
    for (std::size_t i = begin; i < keysyms.size(); ++i) {
      const KeySym keysym = keysyms[i];
      const auto stroke = keyboard_->findCharacter(keysym);
      if (stroke && stroke->shifted == shiftDown) {
        strokes.push_back({keysym, stroke->code});
      } else if (stroke && stroke->shifted && shift) {
        strokes.push_back({keysym, stroke->code, true});
      } else {
        if (std::find(onSpares.begin(), onSpares.end(), keysym) == onSpares.end()) {
          if (onSpares.size() == runSymbols) break;
          onSpares.push_back(keysym);
        }
        strokes.push_back({keysym, std::nullopt});
      }
    }
    if (!onSpares.empty() && keyboard_->spareCodes() == 0) return false;
    const X11Keyboard::Lending lending = keyboard_->lendSpares(onSpares);
    const std::size_t lent = lending.placed;
    if (!onSpares.empty() && lent == 0) {
      if (!lending.unanswered.empty())
        stopped = unansweredPings(lending) + "; " + std::to_string(begin) + " of " + std::to_string(keysyms.size()) +
                  " characters sent";
      return false;
    }
    if (lending.waited || keyboard_->layoutChanged()) continue;
    // The run ends before the first character whose symbol got no spare.
    std::vector<KeyEvent> events;
    std::size_t typed = 0;
    for (; typed < strokes.size(); ++typed) {
      const CharacterStroke& stroke = strokes[typed];
      if (!stroke.layoutCode &&
          std::find(onSpares.begin(), onSpares.begin() + lent, stroke.keysym) == onSpares.begin() + lent)
        break;
      const KeyCode code = stroke.layoutCode ? *stroke.layoutCode : *keyboard_->spareFor(stroke.keysym);
      if (stroke.addShift) events.push_back({shift->code, true});
      events.push_back({code, true});
      events.push_back({code, false});
      if (stroke.addShift) events.push_back({shift->code, false});
    }
    if (!sendKeys(events)) return false;
    begin += typed;
  }
  return true;
}

// The text goes out without the instance's held modifiers and without Caps Lock,
// which would turn it into shortcuts or change its case; both come back after it.
bool X11EventSink::postText(std::string_view utf8) {
  LiftedModifiers lifted;
  std::string stopped;
  const bool typed = liftModifiers(lifted) && typeCharacters(decodeUtf8(utf8), stopped);
  keyboard_->lendingDone();
  const bool restored = restoreModifiers(lifted);
  if (!stopped.empty()) throw PostFailure(stopped);
  return restored && typed;
}

bool X11EventSink::postPointerMove(Point to, PointerMoveKind, EventFlags) {
  XErrorTrap trap(display_.get());
  return XTestFakeMotionEvent(display_.get(), DefaultScreen(display_.get()), to.x, to.y,
                              CurrentTime) &&
         !trap.failedAfterSync();
}

bool X11EventSink::postButton(MouseButton button, Direction direction, Point, int, EventFlags) {
  const unsigned number = button == MouseButton::Middle ? 2 : button == MouseButton::Right ? 3 : 1;
  XErrorTrap trap(display_.get());
  return XTestFakeButtonEvent(display_.get(), number, direction == Direction::Press,
                              CurrentTime) &&
         !trap.failedAfterSync();
}

bool X11EventSink::clickButton(unsigned button, std::uint32_t times) {
  XErrorTrap trap(display_.get());
  for (std::uint32_t i = 0; i < times; ++i) {
    XTestFakeButtonEvent(display_.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(display_.get(), button, False, CurrentTime);
  }
  return !trap.failedAfterSync();
}

// X has no wheel events: each line step is a click of a wheel button
// (4 up, 5 down, 6 left, 7 right).
bool X11EventSink::postScroll(ScrollAxis axis, std::int32_t lines, EventFlags) {
  const bool forward = lines > 0;
  const auto steps = static_cast<std::uint32_t>(forward ? lines : -static_cast<std::int64_t>(lines));
  const unsigned button = axis == ScrollAxis::Vertical ? (forward ? 5 : 4) : (forward ? 7 : 6);
  return clickButton(button, steps);
}

}  // namespace pelmora
