// Test helper: shows what reached the X server.
//   pelmora-input-xprobe watch [ms]  maps a focused full-screen window and prints each
//                                    key, button and motion event it gets as a JSON
//                                    line; with ms (fractions too), it spends that
//                                    long on each key press before looking it up
//   pelmora-input-xprobe state       prints the keys, buttons and modifiers now down
//                                    (locked ones included) and the pointer
//   pelmora-input-xprobe group n     locks keyboard group n (0 is the first)
//   pelmora-input-xprobe ping        for each line read, makes a round trip to the
//                                    server and prints "pong" once it is answered
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// The symbol the key has now in the event's state, as an application's lookup
// gives it: the level its modifiers select, and Caps Lock's upper case where the
// key's type leaves Lock unused.
KeySym currentKeysym(Display* display, unsigned keycode, unsigned state) {
  XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return NoSymbol;
  unsigned consumed = 0;
  KeySym keysym = NoSymbol;
  if (!XkbTranslateKeyCode(xkb, static_cast<KeyCode>(keycode), state, &consumed, &keysym))
    keysym = NoSymbol;
  XkbFreeKeyboard(xkb, 0, True);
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

int watch(Display* display, std::chrono::microseconds perPress) {
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                            DisplayWidth(display, screen),
                                            DisplayHeight(display, screen), 0, 0, 0);
  XSelectInput(display, window,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  std::printf("{\"event\":\"ready\"}\n");
  std::fflush(stdout);

  for (XEvent event;;) {
    XNextEvent(display, &event);
    switch (event.type) {
      case KeyPress:
      case KeyRelease: {
        const XKeyEvent& key = event.xkey;
        if (event.type == KeyPress && perPress.count() > 0) std::this_thread::sleep_for(perPress);
        const KeySym keysym = currentKeysym(display, key.keycode, key.state);
        const char* name = XKeysymToString(keysym);
        std::printf("{\"event\":\"%s\",\"keycode\":%u,\"keysym\":\"%s\",\"text\":\"%s\",\"state\":%u}\n",
                    event.type == KeyPress ? "keyPress" : "keyRelease", key.keycode,
                    name ? name : "", keysymText(display, keysym).c_str(), key.state);
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        std::printf("{\"event\":\"%s\",\"button\":%u,\"x\":%d,\"y\":%d,\"state\":%u}\n",
                    event.type == ButtonPress ? "buttonPress" : "buttonRelease",
                    event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root,
                    event.xbutton.state);
        break;
      case MotionNotify:
        std::printf("{\"event\":\"motion\",\"x\":%d,\"y\":%d,\"state\":%u}\n",
                    event.xmotion.x_root, event.xmotion.y_root, event.xmotion.state);
        break;
      default:
        continue;
    }
    std::fflush(stdout);
  }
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
  std::printf("{\"keysDown\":[%s],\"buttonMask\":%u,\"modifiers\":%u,\"x\":%d,\"y\":%d}\n",
              down.c_str(),
              mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask),
              mask & 0xFF, x, y);
  return 0;
}

int lockGroup(Display* display, unsigned group) {
  if (!XkbLockGroup(display, XkbUseCoreKbd, group)) return 1;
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

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "watch" && mode != "state" && mode != "group" && mode != "ping") {
    std::fprintf(stderr, "usage: %s watch [ms per key press] | state | group n | ping\n", argv[0]);
    return 2;
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "cannot open display \"%s\"\n", XDisplayName(nullptr));
    return 1;
  }
  const double number = argc > 2 ? std::atof(argv[2]) : 0;
  if (mode == "group") return lockGroup(display.get(), static_cast<unsigned>(number));
  if (mode == "ping") return ping(display.get());
  return mode == "watch" ? watch(display.get(), std::chrono::microseconds(static_cast<long>(number * 1000)))
                         : state(display.get());
}
