#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelmora {

// The focused client's queue of key presses, as the input instances know it. The
// client handles presses in order, every press of any program, each in at most
// kPerPress, and may be kMaxBehind behind besides (presses of other programs, a
// busy moment). Times are wall-clock microseconds, shared through the records.
class ClientQueue {
 public:
  // One and a half times the slowest client without pings measured on Xvfb, a
  // Swing text area on one line of 3,500 characters beside a busy loop per
  // processor (650 µs; Java looks each key event up with a round trip to the
  // server); 30 times xterm and 45 times the project's probe, busy
  // (bench/clients.bench.js).
  static constexpr std::chrono::microseconds kPerPress{1000};
  static constexpr std::chrono::milliseconds kMaxBehind{250};
  // How long a client takes over the notices of spares given new symbols (some
  // for each code), which it handles in order with the presses sent before them;
  // presses on the new symbols go only once it has. Tk looks a press up as soon
  // as it reads it, before it handles the notices read with it, and Xlib forgets
  // the notices that it reads while it fetches the keys of an earlier one. One
  // and a half times the highest a Tk 8.6 text widget took over 19 changes and a
  // press beside a busy loop per processor, 32 ms (bench/clients.bench.js: 18 to
  // 32 ms in four series of 7 to 30 runs).
  static constexpr std::chrono::milliseconds kKeymapNotices{50};

  // `count` presses went out, taken by the server by `sentAtUs`, after presses
  // known to be handled by `knownEndUs`; returns when the client starts on them.
  std::int64_t enqueue(std::int64_t knownEndUs, std::int64_t sentAtUs, std::size_t count);
  // When the client starts on what is sent at `sentAtUs`, after presses known to
  // be handled by `knownEndUs`.
  std::int64_t startFor(std::int64_t knownEndUs, std::int64_t sentAtUs) const;
  // When the press at `position` (1 is the first) of presses started on at
  // `startUs` counts as handled.
  static std::int64_t handledBy(std::int64_t startUs, std::size_t position);
  // When every press this instance sent will have been handled, allowance aside.
  std::int64_t endUs() const { return endUs_; }

 private:
  std::int64_t endUs_ = 0;
};

}  // namespace pelmora
