#include "CapsLock.h"

#include <X11/XKBlib.h>

namespace pelmora {

bool capsLocked(Display* display) {
  XkbStateRec state;
  return XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
}

void lockCaps(Display* display, bool locked) {
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
}

}  // namespace pelmora
