#include "ClientPings.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FocusedClient.h"
#include "ProcessConnections.h"
#include "XErrorTrap.h"

namespace pelmora {
namespace {

constexpr std::chrono::microseconds kClockPoll{500};

std::int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What the selections of pings bring: answers and other messages to the root,
// and the structure events of the root, of its children and of pinged windows.
Bool isPingEvent(Display*, XEvent* event, XPointer) {
  switch (event->type) {
    case ClientMessage:
    case CreateNotify:
    case DestroyNotify:
    case UnmapNotify:
    case MapNotify:
    case ReparentNotify:
    case ConfigureNotify:
    case GravityNotify:
    case CirculateNotify:
      return True;
    default:
      return False;
  }
}

struct ClockEvent {
  Window window;
  Atom property;
};

Bool isClockEvent(Display*, XEvent* event, XPointer arg) {
  const auto* clock = reinterpret_cast<const ClockEvent*>(arg);
  return event->type == PropertyNotify && event->xproperty.window == clock->window &&
         event->xproperty.atom == clock->property;
}

}  // namespace

ClientPings::ClientPings(Display* display) : display_(display) {}

ClientPings::~ClientPings() {
  settle();
  if (clock_ != None) {
    XErrorTrap trap(display_);
    XDestroyWindow(display_, clock_);
  }
}

void ClientPings::internAtoms() {
  if (netWmPing_ != None) return;
  char* names[] = {const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("_NET_WM_PING"),
                   const_cast<char*>("_PELMORA_INPUT_CLOCK")};
  Atom atoms[3] = {};
  XInternAtoms(display_, names, 3, False, atoms);
  wmProtocols_ = atoms[0];
  netWmPing_ = atoms[1];
  clockProperty_ = atoms[2];
}

bool ClientPings::handled(Window window, std::uint64_t stamp) const {
  const auto answered = answeredUpTo_.find(window);
  if (answered != answeredUpTo_.end() && answered->second >= stamp) return true;
  const auto gone = goneAt_.find(window);
  return gone != goneAt_.end() && gone->second >= stamp;
}

Window ClientPings::focusedClient() {
  internAtoms();
  return focusedClientAnsweringPings(display_, netWmPing_);
}

std::vector<Window> ClientPings::otherConnectionsOf(Window client) {
  internAtoms();
  return otherConnectionsAnsweringPings(display_, client, netWmPing_);
}

std::uint32_t ClientPings::serverTime() {
  if (clock_ == None) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    clock_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                           CWEventMask, &attributes);
  }
  const unsigned char nothing = 0;
  XChangeProperty(display_, clock_, clockProperty_, XA_STRING, 8, PropModeReplace, &nothing, 0);
  ClockEvent clock{clock_, clockProperty_};
  XEvent event;
  XIfEvent(display_, &event, isClockEvent, reinterpret_cast<XPointer>(&clock));
  return static_cast<std::uint32_t>(event.xproperty.time);
}

// The server's clock counts milliseconds: the first time read is at least that
// of every request before; a later one is read once the clock has moved on.
std::uint32_t ClientPings::nextServerTime() {
  const std::uint32_t before = serverTime();
  for (;;) {
    std::this_thread::sleep_for(kClockPoll);
    const std::uint32_t now = serverTime();
    if (now != before) return now;
  }
}

void ClientPings::ping(Window window, std::uint64_t stamp) {
  if (handled(window, stamp)) return;
  if (std::any_of(sent_.begin(), sent_.end(),
                  [&](const Sent& sent) { return sent.window == window && sent.covers >= stamp; }))
    return;
  internAtoms();
  XErrorTrap trap(display_);
  const Window root = DefaultRootWindow(display_);
  // Answers come to the root with the mask their client chose: GTK and
  // Chromium send them for SubstructureNotify, Qt for StructureNotify.
  if (!listening_) {
    XSelectInput(display_, root, SubstructureNotifyMask | StructureNotifyMask);
    listening_ = true;
  }
  // Selected before the window is looked at: a destruction after that is told.
  if (std::find(watched_.begin(), watched_.end(), window) == watched_.end()) {
    XSelectInput(display_, window, StructureNotifyMask);
    watched_.push_back(window);
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) {
    goneAt_[window] = stamps_;
    return;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols_;
  event.xclient.format = 32;
  const std::uint32_t timestamp = nextServerTime();
  event.xclient.data.l[0] = static_cast<long>(netWmPing_);
  event.xclient.data.l[1] = static_cast<long>(timestamp);
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  sent_.push_back(Sent{window, timestamp, stamps_});
}

void ClientPings::answered(Window window, std::uint32_t timestamp) {
  const auto sent = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& ping) {
    return ping.window == window && ping.timestamp == timestamp;
  });
  if (sent == sent_.end()) return;
  std::uint64_t& upTo = answeredUpTo_[window];
  upTo = std::max(upTo, sent->covers);
  sent_.erase(std::remove_if(sent_.begin(), sent_.end(),
                             [&](const Sent& ping) { return ping.window == window && ping.covers <= upTo; }),
              sent_.end());
}

void ClientPings::gone(Window window) {
  if (std::find(watched_.begin(), watched_.end(), window) == watched_.end()) return;
  goneAt_[window] = stamps_;
  sent_.erase(std::remove_if(sent_.begin(), sent_.end(), [&](const Sent& ping) { return ping.window == window; }),
              sent_.end());
}

bool ClientPings::takeEvents() {
  const std::size_t waiting = sent_.size();
  XEvent event;
  while (XCheckIfEvent(display_, &event, isPingEvent, nullptr)) {
    if (event.type == DestroyNotify) {
      gone(event.xdestroywindow.window);
    } else if (event.type == ClientMessage && event.xclient.message_type == wmProtocols_ &&
               event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == netWmPing_) {
      answered(static_cast<Window>(event.xclient.data.l[2]), static_cast<std::uint32_t>(event.xclient.data.l[1]));
    }
  }
  return sent_.size() != waiting;
}

void ClientPings::wait(std::int64_t untilUs) {
  for (;;) {
    if (takeEvents()) return;
    const std::int64_t left = untilUs - nowUs();
    if (left <= 0) return;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 1000)));
  }
}

void ClientPings::settle() {
  if (!listening_) return;
  XErrorTrap trap(display_);
  XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
  for (Window window : watched_) XSelectInput(display_, window, NoEventMask);
  trap.failedAfterSync();
  takeEvents();
  watched_.clear();
  sent_.clear();
  listening_ = false;
}

}  // namespace pelmora
