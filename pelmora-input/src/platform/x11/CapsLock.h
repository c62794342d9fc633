#pragma once

#include <X11/Xlib.h>

namespace pelmora {

// Whether Caps Lock is locked on the server's core keyboard.
bool capsLocked(Display* display);
// Locks or unlocks Caps Lock without a key event.
void lockCaps(Display* display, bool locked);

}  // namespace pelmora
