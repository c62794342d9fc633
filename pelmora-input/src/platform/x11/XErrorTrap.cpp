#include "XErrorTrap.h"

#include <mutex>

namespace pelmora {
namespace {
thread_local XErrorTrap* innermostTrap = nullptr;
XErrorHandler previousHandler = nullptr;
}  // namespace

int handleXError(Display* display, XErrorEvent* error) {
  for (XErrorTrap* trap = innermostTrap; trap; trap = trap->outer_) {
    if (trap->display_ == display) {
      trap->failed_ = true;
      return 0;
    }
  }
  return previousHandler ? previousHandler(display, error) : 0;
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(innermostTrap) {
  static std::once_flag installed;
  std::call_once(installed, [] { previousHandler = XSetErrorHandler(&handleXError); });
  innermostTrap = this;
}

// Errors of requests made in this scope may still be on their way: collect them
// first, unless no request was made since the last sync.
XErrorTrap::~XErrorTrap() {
  if (NextRequest(display_) != syncedUpTo_) XSync(display_, False);
  innermostTrap = outer_;
}

bool XErrorTrap::failedAfterSync() {
  XSync(display_, False);
  syncedUpTo_ = NextRequest(display_);
  return failed_;
}

}  // namespace pelmora
