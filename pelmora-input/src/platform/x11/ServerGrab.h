#pragma once

#include <X11/Xlib.h>

namespace pelmora {

// Holds the X server for this connection alone while it lives, so that what is
// read and written in between is one step for every other client.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

}  // namespace pelmora
