#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pelmora {

// Asks clients that answer _NET_WM_PING whether they have handled what was sent
// to them. A client handles a ping in order with its key events, so its answer
// proves that every press sent to it before the ping has been handled, by
// whichever program sent it. What this connection does or reads (presses sent,
// records read) gets a stamp; a ping covers every stamp given out before it went.
//
// Answers are matched by the ping's window and timestamp. Each ping carries a
// server time later than every request this connection made before it, and goes
// out once the server's clock has reached it: an answer with that timestamp, to
// whichever client's ping, was sent after everything the ping covers.
class ClientPings {
 public:
  explicit ClientPings(Display* display);
  ~ClientPings();
  ClientPings(const ClientPings&) = delete;
  ClientPings& operator=(const ClientPings&) = delete;

  // A stamp for something done or read just now.
  std::uint64_t stamp() { return ++stamps_; }
  // `window` answered a ping covering `stamp`, or was found destroyed after it.
  bool handled(Window window, std::uint64_t stamp) const;
  // The focused client's top-level window when it answers pings, else None.
  Window focusedClient();
  // A window answering pings on each other connection of `client`'s process.
  std::vector<Window> otherConnectionsOf(Window client);
  // Sends `window` a ping covering `stamp`, unless one is on its way; while a
  // ping waits for its answer, answers and destructions are listened for.
  void ping(Window window, std::uint64_t stamp);
  // Until an answer or a destruction comes for a ping on its way, or the wall
  // clock reaches `untilUs` (microseconds).
  void wait(std::int64_t untilUs);
  // Stops listening: pings not answered by now are forgotten.
  void settle();

 private:
  struct Sent {
    Window window;
    std::uint32_t timestamp;
    std::uint64_t covers;
  };

  void internAtoms();
  std::uint32_t serverTime();
  // A server time later than every request made so far, reached by the server.
  std::uint32_t nextServerTime();
  // Takes the events of the pings' selections; true when one answered or ended a ping.
  bool takeEvents();
  void answered(Window window, std::uint32_t timestamp);
  void gone(Window window);

  Display* display_;
  Atom wmProtocols_ = None;
  Atom netWmPing_ = None;
  Atom clockProperty_ = None;
  // An unmapped window of this connection whose property changes tell the server's time.
  Window clock_ = None;
  std::uint64_t stamps_ = 0;
  std::vector<Sent> sent_;
  // Windows selected for their destruction, the root's children among them.
  std::vector<Window> watched_;
  bool listening_ = false;
  std::unordered_map<Window, std::uint64_t> answeredUpTo_;
  std::unordered_map<Window, std::uint64_t> goneAt_;
};

}  // namespace pelmora
