#pragma once

#include <X11/Xlib.h>

namespace pelmora {

// Catches X protocol errors of one display on this thread while it lives, instead
// of Xlib's default handler ending the process. Errors of other displays go to the
// handler that was installed before ours.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits for the server to process every request so far; true when one failed.
  bool failedAfterSync();

 private:
  friend int handleXError(Display* display, XErrorEvent* error);

  Display* display_;
  XErrorTrap* outer_;
  bool failed_ = false;
  unsigned long syncedUpTo_ = 0;  // the next request's number after the last sync
};

}  // namespace pelmora
