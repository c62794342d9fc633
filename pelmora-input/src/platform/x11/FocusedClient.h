#pragma once

#include <X11/Xlib.h>

namespace pelmora {

// The top-level window of the client that key presses go to now, when that
// window lists _NET_WM_PING in WM_PROTOCOLS; None when it does not, or when no
// client gets them. The top-level is the first window with WM_PROTOCOLS from the
// focus window up, or, when keys follow the pointer, from the root's child under
// the pointer down.
Window focusedClientAnsweringPings(Display* display, Atom netWmPing);

// `window` lists _NET_WM_PING in WM_PROTOCOLS.
bool answersPings(Display* display, Window window, Atom netWmPing);

}  // namespace pelmora
