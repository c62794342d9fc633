#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace pelmora {

// A process may read key presses on one X connection and look their symbols up
// in a keymap that it keeps on another (Chromium and Electron hand each press to
// GTK's input method, which looks it up in GDK's keymap). That keymap changes
// only once its own connection has handled the server's notice of the change.
//
// For each other connection of the process that owns `window`, a window on it
// that answers _NET_WM_PING: one of the root's children, where toolkits keep
// unmapped windows such as GDK's client leader. Its answer to a ping shows that
// its connection has handled every event sent to it before the ping. Empty when
// the server cannot tell which process a client is (no X-Resource 1.2, or a
// client connected over the network).
std::vector<Window> otherConnectionsAnsweringPings(Display* display, Window window, Atom netWmPing);

}  // namespace pelmora
