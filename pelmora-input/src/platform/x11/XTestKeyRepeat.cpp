#include "XTestKeyRepeat.h"

#include <algorithm>
#include <memory>

#include "XErrorTrap.h"

// Last: Xlib's internals define min and max as macros.
#include <X11/XKBlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XKBproto.h>
#undef min
#undef max

namespace pelmora {
namespace {

bool hasProperty(Display* display, int device, Atom property) {
  int count = 0;
  Atom* properties = XIListProperties(display, device, &count);
  const bool found = std::find(properties, properties + count, property) != properties + count;
  XFree(properties);
  return found;
}

// The device XTest sends this client's key events through, as the server picks
// it: the slave keyboard marked "XTEST Device" of the master keyboard paired with
// the client's pointer.
std::optional<int> xtestKeyboard(Display* display) {
  int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success)
    return std::nullopt;
  int pointer = 0;
  const Atom marker = XInternAtom(display, "XTEST Device", True);
  if (marker == None || !XIGetClientPointer(display, None, &pointer)) return std::nullopt;
  int count = 0;
  const std::unique_ptr<XIDeviceInfo, decltype(&XIFreeDeviceInfo)> devices(
      XIQueryDevice(display, XIAllDevices, &count), &XIFreeDeviceInfo);
  const XIDeviceInfo* const begin = devices.get();
  const XIDeviceInfo* const end = begin + count;
  const XIDeviceInfo* const clientPointer =
      std::find_if(begin, end, [&](const XIDeviceInfo& device) { return device.deviceid == pointer; });
  if (clientPointer == end) return std::nullopt;
  for (const XIDeviceInfo* device = begin; device != end; ++device) {
    if (device->use == XISlaveKeyboard && device->attachment == clientPointer->attachment &&
        hasProperty(display, device->deviceid, marker))
      return device->deviceid;
  }
  return std::nullopt;
}

bool repeatKeysOn(Display* display, int device) {
  XkbDescPtr keyboard = XkbAllocKeyboard();
  if (!keyboard) return false;
  keyboard->device_spec = static_cast<unsigned short>(device);
  const bool on = XkbGetControls(display, XkbControlsEnabledMask, keyboard) == Success &&
                  (keyboard->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
  XkbFreeKeyboard(keyboard, 0, True);
  return on;
}

// XKB's per-client auto-reset of controls, for one device: Xlib's own call names
// only the core keyboard. Returns once the server has answered.
bool turnRepeatOnAtClose(Display* display, int xkbOpcode, int device) {
  LockDisplay(display);
  auto* request = static_cast<xkbPerClientFlagsReq*>(
      _XGetRequest(display, X_kbPerClientFlags, sz_xkbPerClientFlagsReq));
  request->reqType = static_cast<CARD8>(xkbOpcode);
  request->xkbReqType = X_kbPerClientFlags;
  request->deviceSpec = static_cast<CARD16>(device);
  request->change = XkbPCF_AutoResetControlsMask;
  request->value = XkbPCF_AutoResetControlsMask;
  request->ctrlsToChange = XkbRepeatKeysMask;
  request->autoCtrls = XkbRepeatKeysMask;
  request->autoCtrlValues = XkbRepeatKeysMask;
  xkbPerClientFlagsReply reply{};
  const bool answered = _XReply(display, reinterpret_cast<xReply*>(&reply), 0, xFalse) != 0;
  UnlockDisplay(display);
  if (display->synchandler) display->synchandler(display);
  return answered && (reply.autoCtrls & XkbRepeatKeysMask) != 0;
}

// A notice of a change to the enabled controls of a device; `wanted` holds the
// device id, then XKB's event type.
Bool isControlsNotice(Display*, XEvent* event, XPointer deviceAndEventType) {
  const int* const wanted = reinterpret_cast<const int*>(deviceAndEventType);
  if (event->type != wanted[1]) return False;
  const auto& notice = reinterpret_cast<const XkbControlsNotifyEvent&>(*event);
  return notice.xkb_type == XkbControlsNotify && notice.device == wanted[0];
}

}  // namespace

XTestKeyRepeat::XTestKeyRepeat(Display* display) : display_(display) {
  int error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  XErrorTrap trap(display_);
  if (!XkbQueryExtension(display_, &xkbOpcode_, &xkbEvent_, &error, &major, &minor)) return;
  keyboard_ = xtestKeyboard(display_);
  if (!keyboard_) return;
  XkbSelectEventDetails(display_, static_cast<unsigned>(*keyboard_), XkbControlsNotify, XkbControlsEnabledMask,
                        XkbControlsEnabledMask);
  repeating_ = repeatKeysOn(display_, *keyboard_);
  if (trap.failedAfterSync()) keyboard_.reset();
}

void XTestKeyRepeat::takeNotices() {
  if (XPending(display_) == 0) return;
  int wanted[] = {*keyboard_, xkbEvent_};
  XEvent event;
  while (XCheckIfEvent(display_, &event, isControlsNotice, reinterpret_cast<XPointer>(wanted))) {
    const auto& notice = reinterpret_cast<const XkbControlsNotifyEvent&>(event);
    repeating_ = (notice.enabled_ctrls & XkbRepeatKeysMask) != 0;
  }
}

void XTestKeyRepeat::keepOff() {
  if (!keyboard_) return;
  takeNotices();
  if (!repeating_) return;
  // A failure here leaves the keys repeating, as before, and their events alone.
  XErrorTrap trap(display_);
  if (!restoredAtClose_) restoredAtClose_ = turnRepeatOnAtClose(display_, xkbOpcode_, *keyboard_);
  if (!restoredAtClose_) return;
  XkbChangeEnabledControls(display_, static_cast<unsigned>(*keyboard_), XkbRepeatKeysMask, 0);
  repeating_ = trap.failedAfterSync();
}

}  // namespace pelmora
