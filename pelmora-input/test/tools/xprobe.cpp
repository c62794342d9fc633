// Test helper: shows what reached the X server.
//   pelmora-input-xprobe watch [ms [pings [lag]]]
//       maps a focused full-screen window and prints each key, button and motion
//       event it gets as a JSON line; with ms (fractions too), it spends that long
//       on each key press before looking it up, in the keymap read again after
//       each notice of a change, as applications do. With pings "answer" the
//       window lists _NET_WM_PING and answers each ping in order with its events;
//       with "hold" it lists it but answers none until it gets SIGUSR1, then the
//       held ones and every later one. With lag (ms), it looks keys up in a keymap
//       kept on a second connection of its own, as Chromium looks them up in
//       GDK's: that connection takes the server's notices of changes, and answers
//       pings to an unmapped window of its own, only every lag ms.
//   pelmora-input-xprobe watch-on-read [ms]
//       maps a focused full-screen window, as watch does without pings; reads
//       its connection ms after data comes, and looks each key press up as soon
//       as it reads it, before it handles the keymap notices read with it; then
//       handles what it read in order, fetching the keymap again for the
//       notices, as Tk does with input methods on
//   pelmora-input-xprobe state       prints the keys, buttons and modifiers now down
//                                    (locked ones included), the pointer and
//                                    whether XTest keys repeat
//   pelmora-input-xprobe group n     locks keyboard group n (0 is the first)
//   pelmora-input-xprobe remap n     gives n codes without a symbol a symbol each,
//                                    one request a code as typeText does, presses and
//                                    releases the key of "x", and prints the
//                                    wall-clock ms at which the server had taken the
//                                    changes; takes the symbols off again once a
//                                    line is read
//   pelmora-input-xprobe ping        for each line read, makes a round trip to the
//                                    server and prints "pong" once it is answered
//   pelmora-input-xprobe wmping window ms
//       pings the window every ms milliseconds, as a window manager does, with the
//       server's time, until it is ended
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// Lines written to standard output by a thread of their own, so that a slow
// reader never holds up the handling of events.
class LineWriter {
 public:
  LineWriter() : thread_([this] { run(); }) { thread_.detach(); }

  void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.append(line, static_cast<std::size_t>(std::min<int>(length, sizeof line - 1)));
    ready_.notify_one();
  }

 private:
  void run() {
    for (std::string out;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !pending_.empty(); });
        out.swap(pending_);
      }
      for (std::size_t written = 0; written < out.size();) {
        const ssize_t n = ::write(1, out.data() + written, out.size() - written);
        if (n <= 0) std::_Exit(0);
        written += static_cast<std::size_t>(n);
      }
      out.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string pending_;
  std::thread thread_;
};

// The keymap as an application keeps it: read when first needed and again after
// each notice of a change, when the next key is looked up.
class Keymap {
 public:
  explicit Keymap(Display* display) : display_(display) {
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &xkbEvent_, &errorBase, &major, &minor)) {
      const unsigned notices = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
      XkbSelectEvents(display, XkbUseCoreKbd, notices, notices);
    }
  }
  ~Keymap() { reset(); }

  bool isNotice(const XEvent& event) const { return event.type == xkbEvent_ || event.type == MappingNotify; }
  void stale() { reset(); }
  XkbDescPtr get() {
    if (!xkb_) xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    return xkb_;
  }

 private:
  void reset() {
    if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
    xkb_ = nullptr;
  }

  Display* display_;
  int xkbEvent_ = -1;
  XkbDescPtr xkb_ = nullptr;
};

// The symbol the key has in the event's state, as an application's lookup gives
// it: the level its modifiers select, and Caps Lock's upper case where the key's
// type leaves Lock unused.
KeySym currentKeysym(Keymap& keymap, unsigned keycode, unsigned state) {
  XkbDescPtr xkb = keymap.get();
  if (!xkb) return NoSymbol;
  unsigned consumed = 0;
  KeySym keysym = NoSymbol;
  if (!XkbTranslateKeyCode(xkb, static_cast<KeyCode>(keycode), state, &consumed, &keysym))
    keysym = NoSymbol;
  if (state & LockMask & ~consumed) {
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    keysym = upper;
  }
  return keysym;
}

// The text an application gets for the symbol, in UTF-8 as the probe's locale
// asks of Xlib; control characters, quotes and backslashes left out for JSON.
std::string keysymText(Display* display, KeySym keysym) {
  char text[64] = {};
  int extra = 0;
  const int length = XkbTranslateKeySym(display, &keysym, 0, text, sizeof text - 1, &extra);
  std::string out(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  for (unsigned char byte : out)
    if (byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\') return "";
  return out;
}

volatile std::sig_atomic_t answerHeldPings = 0;

enum class Pings { Unlisted, Answer, Hold };

bool isPing(const XEvent& event, Atom wmProtocols, Atom netWmPing) {
  return event.type == ClientMessage && event.xclient.message_type == wmProtocols && event.xclient.format == 32 &&
         static_cast<Atom>(event.xclient.data.l[0]) == netWmPing;
}

// Sends the ping back to the root window, as a client that answers pings does.
void answer(Display* display, XClientMessageEvent ping, LineWriter& out) {
  const long timestamp = ping.data.l[1];
  ping.window = DefaultRootWindow(display);
  XSendEvent(display, ping.window, False, SubstructureNotifyMask | SubstructureRedirectMask,
             reinterpret_cast<XEvent*>(&ping));
  XFlush(display);
  out.print("{\"event\":\"pingAnswered\",\"timestamp\":%lu}\n", static_cast<unsigned long>(timestamp) & 0xFFFFFFFFul);
}

// A keymap on a connection of its own, whose events are handled only every `lag`.
class LaggingKeymap {
 public:
  explicit LaggingKeymap(std::chrono::microseconds lag)
      : display_(XOpenDisplay(nullptr)), keymap_(display_.get()), lag_(lag) {
    window_ = XCreateSimpleWindow(display_.get(), DefaultRootWindow(display_.get()), 0, 0, 10, 10, 0, 0, 0);
    wmProtocols_ = XInternAtom(display_.get(), "WM_PROTOCOLS", False);
    netWmPing_ = XInternAtom(display_.get(), "_NET_WM_PING", False);
    XSetWMProtocols(display_.get(), window_, &netWmPing_, 1);
    XSync(display_.get(), False);
    due_ = std::chrono::steady_clock::now() + lag_;
  }

  Keymap& keymap() { return keymap_; }

  // Handles the events that came since it last did, once its lag has passed.
  void handleDue(LineWriter& out) {
    const auto now = std::chrono::steady_clock::now();
    if (now < due_) return;
    while (XPending(display_.get())) {
      XEvent event;
      XNextEvent(display_.get(), &event);
      if (keymap_.isNotice(event)) keymap_.stale();
      else if (isPing(event, wmProtocols_, netWmPing_) && event.xclient.window == window_) answer(display_.get(), event.xclient, out);
    }
    due_ = now + lag_;
  }

  int msUntilDue() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long>(left.count() + 1, 0));
  }

 private:
  DisplayPtr display_;
  Keymap keymap_;
  std::chrono::microseconds lag_;
  std::chrono::steady_clock::time_point due_;
  Window window_ = None;
  Atom wmProtocols_ = None;
  Atom netWmPing_ = None;
};

// The next event of `display`; meanwhile the lagging keymap handles its own when due.
void nextEvent(Display* display, XEvent& event, LaggingKeymap* lagging, LineWriter& out) {
  if (!lagging) {
    XNextEvent(display, &event);
    return;
  }
  for (;;) {
    lagging->handleDue(out);
    if (XPending(display)) {
      XNextEvent(display, &event);
      return;
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, lagging->msUntilDue());
  }
}

// Maps a full-screen window with the focus, listing _NET_WM_PING when `listPing`,
// and says it is ready.
Window showFocusedWindow(Display* display, bool listPing, LineWriter& out) {
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                            DisplayWidth(display, screen),
                                            DisplayHeight(display, screen), 0, 0, 0);
  XSelectInput(display, window,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | StructureNotifyMask);
  Atom netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  if (listPing) XSetWMProtocols(display, window, &netWmPing, 1);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  out.print("{\"event\":\"ready\",\"window\":%lu}\n", window);
  return window;
}

void printKey(Display* display, const XKeyEvent& key, KeySym keysym, LineWriter& out) {
  const char* name = XKeysymToString(keysym);
  out.print("{\"event\":\"%s\",\"keycode\":%u,\"keysym\":\"%s\",\"text\":\"%s\",\"state\":%u}\n",
            key.type == KeyPress ? "keyPress" : "keyRelease", key.keycode, name ? name : "",
            keysymText(display, keysym).c_str(), key.state);
}

int watch(Display* display, std::chrono::microseconds perPress, Pings pings, std::chrono::microseconds keymapLag) {
  LineWriter out;
  Keymap ownKeymap(display);
  std::unique_ptr<LaggingKeymap> lagging;
  if (keymapLag.count() > 0) lagging = std::make_unique<LaggingKeymap>(keymapLag);
  Keymap& keymap = lagging ? lagging->keymap() : ownKeymap;
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  std::vector<XClientMessageEvent> held;
  if (pings == Pings::Hold) std::signal(SIGUSR1, [](int) { answerHeldPings = 1; });
  const Window window = showFocusedWindow(display, pings != Pings::Unlisted, out);

  for (XEvent event;;) {
    nextEvent(display, event, lagging.get(), out);
    if (answerHeldPings && !held.empty()) {
      for (const XClientMessageEvent& ping : held) answer(display, ping, out);
      held.clear();
    }
    if (ownKeymap.isNotice(event)) {
      ownKeymap.stale();
      continue;
    }
    switch (event.type) {
      case KeyPress:
      case KeyRelease: {
        const XKeyEvent& key = event.xkey;
        if (event.type == KeyPress && perPress.count() > 0) std::this_thread::sleep_for(perPress);
        printKey(display, key, currentKeysym(keymap, key.keycode, key.state), out);
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        out.print("{\"event\":\"%s\",\"button\":%u,\"x\":%d,\"y\":%d,\"state\":%u}\n",
                  event.type == ButtonPress ? "buttonPress" : "buttonRelease", event.xbutton.button,
                  event.xbutton.x_root, event.xbutton.y_root, event.xbutton.state);
        break;
      case MotionNotify:
        out.print("{\"event\":\"motion\",\"x\":%d,\"y\":%d,\"state\":%u}\n", event.xmotion.x_root,
                  event.xmotion.y_root, event.xmotion.state);
        break;
      case ClientMessage:
        if (pings == Pings::Unlisted || !isPing(event, wmProtocols, netWmPing) || event.xclient.window != window)
          break;
        if (pings == Pings::Answer || answerHeldPings) {
          answer(display, event.xclient, out);
        } else {
          held.push_back(event.xclient);
          out.print("{\"event\":\"pingHeld\"}\n");
        }
        break;
      default:
        break;
    }
  }
}

// Tk's way with keys, on a busy machine: every event read is moved to a queue of
// its own, each key press looked up as it is moved, in the keymap as it was
// last fetched; then the queue is handled in order, the keymap fetched again as
// its notices are handled. (Tk relies on Xlib, which fetches the keys of the
// notices read before a lookup, but forgets the notices that it reads while it
// fetches the keys of an earlier one.)
int watchOnRead(Display* display, std::chrono::microseconds readAfter) {
  LineWriter out;
  Keymap keymap(display);
  showFocusedWindow(display, false, out);
  keymap.get();
  struct Read {
    XEvent event;
    KeySym keysym;
  };
  std::vector<Read> queue;
  for (;;) {
    if (QLength(display) == 0) {
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, -1);
    }
    std::this_thread::sleep_for(readAfter);
    XEvent event;
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XNextEvent(display, &event);
      const bool press = event.type == KeyPress;
      queue.push_back(Read{event, press ? currentKeysym(keymap, event.xkey.keycode, event.xkey.state) : NoSymbol});
    }
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const XEvent& event = queue[i].event;
      if (keymap.isNotice(event)) {
        keymap.stale();
        // Once for notices in a row: the keymap they leave.
        if (i + 1 == queue.size() || !keymap.isNotice(queue[i + 1].event)) keymap.get();
      } else if (event.type == KeyPress || event.type == KeyRelease) {
        printKey(display, event.xkey, queue[i].keysym, out);
      }
    }
    queue.clear();
  }
}

// Whether the server repeats keys of the XTest keyboards: their RepeatKeys control.
bool xtestKeyboardsRepeat(Display* display) {
  int major = 2, minor = 0, count = 0;
  if (XIQueryVersion(display, &major, &minor) != Success) return true;
  const Atom marker = XInternAtom(display, "XTEST Device", True);
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  bool repeat = false;
  for (int i = 0; i < count; ++i) {
    if (devices[i].use != XISlaveKeyboard) continue;
    int properties = 0;
    Atom* names = XIListProperties(display, devices[i].deviceid, &properties);
    const bool xtest = std::find(names, names + properties, marker) != names + properties;
    XFree(names);
    if (!xtest) continue;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    keyboard->device_spec = static_cast<unsigned short>(devices[i].deviceid);
    if (XkbGetControls(display, XkbControlsEnabledMask, keyboard) == Success)
      repeat = repeat || (keyboard->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
    XkbFreeKeyboard(keyboard, 0, True);
  }
  XIFreeDeviceInfo(devices);
  return repeat;
}

int state(Display* display) {
  char keys[32];
  XQueryKeymap(display, keys);
  std::string down;
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) down += (down.empty() ? "" : ",") + std::to_string(code);
  Window root = 0, child = 0;
  int x = 0, y = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY,
                &mask);
  std::printf("{\"keysDown\":[%s],\"buttonMask\":%u,\"modifiers\":%u,\"x\":%d,\"y\":%d,"
              "\"xtestKeyboardsRepeat\":%s}\n",
              down.c_str(),
              mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask),
              mask & 0xFF, x, y, xtestKeyboardsRepeat(display) ? "true" : "false");
  return 0;
}

int lockGroup(Display* display, unsigned group) {
  if (!XkbLockGroup(display, XkbUseCoreKbd, group)) return 1;
  XSync(display, False);
  return 0;
}

int remap(Display* display, int count) {
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(display, &minCode, &maxCode);
  KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  std::vector<KeyCode> codes;
  for (int code = minCode; code <= maxCode && static_cast<int>(codes.size()) < count; ++code) {
    const KeySym* first = symbols + (code - minCode) * perCode;
    if (std::all_of(first, first + perCode, [](KeySym keysym) { return keysym == NoSymbol; }))
      codes.push_back(static_cast<KeyCode>(code));
  }
  XFree(symbols);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    KeySym both[2] = {static_cast<KeySym>(0x1004E00 + 37 * i), static_cast<KeySym>(0x1004E00 + 37 * i)};
    XChangeKeyboardMapping(display, codes[i], 2, both, 1);
  }
  XSync(display, False);
  const auto changedAt = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const KeyCode x = XKeysymToKeycode(display, XK_x);
  XTestFakeKeyEvent(display, x, True, CurrentTime);
  XTestFakeKeyEvent(display, x, False, CurrentTime);
  XSync(display, False);
  std::printf("%.1f\n", static_cast<double>(changedAt) / 1000);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 0;
  KeySym none[2] = {NoSymbol, NoSymbol};
  for (KeyCode code : codes) XChangeKeyboardMapping(display, code, 2, none, 1);
  XSync(display, False);
  return 0;
}

int ping(Display* display) {
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    XSync(display, False);
    std::printf("pong\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

// The server's time now, from the notice of a property change on `window`.
Time serverTime(Display* display, Window window, Atom property) {
  const unsigned char nothing = 0;
  XChangeProperty(display, window, property, XA_STRING, 8, PropModeReplace, &nothing, 0);
  for (XEvent event;;) {
    XWindowEvent(display, window, PropertyChangeMask, &event);
    if (event.xproperty.atom == property) return event.xproperty.time;
  }
}

int windowManagerPings(Display* display, Window window, std::chrono::microseconds interval) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                     CopyFromParent, CWEventMask, &attributes);
  const Atom clockProperty = XInternAtom(display, "_PELMORA_INPUT_XPROBE_CLOCK", False);
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  for (;;) {
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = wmProtocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(netWmPing);
    ping.xclient.data.l[1] = static_cast<long>(serverTime(display, clock, clockProperty));
    ping.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &ping);
    XFlush(display);
    std::this_thread::sleep_for(interval);
  }
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "watch" && mode != "watch-on-read" && mode != "state" && mode != "group" && mode != "remap" &&
      mode != "ping" && mode != "wmping") {
    std::fprintf(stderr,
                 "usage: %s watch [ms per key press [answer|hold [keymap lag ms]]] | watch-on-read [ms before each read]"
                 " | state | group n | remap n | ping | wmping window ms\n",
                 argv[0]);
    return 2;
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "cannot open display \"%s\"\n", XDisplayName(nullptr));
    return 1;
  }
  const double number = argc > 2 ? std::atof(argv[2]) : 0;
  const auto milliseconds = [](double ms) { return std::chrono::microseconds(static_cast<long>(ms * 1000)); };
  if (mode == "group") return lockGroup(display.get(), static_cast<unsigned>(number));
  if (mode == "remap") return remap(display.get(), static_cast<int>(number));
  if (mode == "ping") return ping(display.get());
  if (mode == "wmping")
    return windowManagerPings(display.get(), std::strtoul(argc > 2 ? argv[2] : "0", nullptr, 10),
                              milliseconds(argc > 3 ? std::atof(argv[3]) : 10));
  if (mode == "state") return state(display.get());
  if (mode == "watch-on-read") return watchOnRead(display.get(), milliseconds(number));
  const std::string pings = argc > 3 ? argv[3] : "";
  return watch(display.get(), milliseconds(number),
               pings == "answer" ? Pings::Answer : pings == "hold" ? Pings::Hold : Pings::Unlisted,
               milliseconds(argc > 4 ? std::atof(argv[4]) : 0));
}
