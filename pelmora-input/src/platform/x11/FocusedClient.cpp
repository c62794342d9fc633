#include "FocusedClient.h"

#include <algorithm>

#include "XErrorTrap.h"

namespace pelmora {
namespace {

enum class Protocols { Missing, WithoutPing, WithPing };

Protocols protocolsOf(Display* display, Window window, Atom ping) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return Protocols::Missing;
  const bool listed = std::find(protocols, protocols + count, ping) != protocols + count;
  if (protocols) XFree(protocols);
  return listed ? Protocols::WithPing : Protocols::WithoutPing;
}

Window parentOf(Display* display, Window window) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  if (children) XFree(children);
  return parent;
}

Window childUnderPointer(Display* display, Window window) {
  Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask)) return None;
  return child;
}

}  // namespace

bool answersPings(Display* display, Window window, Atom netWmPing) {
  return protocolsOf(display, window, netWmPing) == Protocols::WithPing;
}

// Windows may go away while they are looked at: a failed request ends the search.
Window focusedClientAnsweringPings(Display* display, Atom netWmPing) {
  XErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  Window focus = None;
  int revertTo = 0;
  XGetInputFocus(display, &focus, &revertTo);
  if (focus == None) return None;
  const bool followsPointer = focus == PointerRoot || focus == root;
  Window window = followsPointer ? childUnderPointer(display, root) : focus;
  while (window != None && window != root) {
    const Protocols protocols = protocolsOf(display, window, netWmPing);
    if (protocols != Protocols::Missing) return protocols == Protocols::WithPing ? window : None;
    window = followsPointer ? childUnderPointer(display, window) : parentOf(display, window);
  }
  return None;
}

}  // namespace pelmora
