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

  // `count` presses went out, taken by the server by `sentAtUs`, after presses
  // known to be handled by `knownEndUs`; returns when the client starts on them.
  std::int64_t enqueue(std::int64_t knownEndUs, std::int64_t sentAtUs, std::size_t count);
  // When the press at `position` (1 is the first) of presses started on at
  // `startUs` counts as handled.
  static std::int64_t handledBy(std::int64_t startUs, std::size_t position);
  // When every press this instance sent will have been handled, allowance aside.
  std::int64_t endUs() const { return endUs_; }

 private:
  std::int64_t endUs_ = 0;
};

}  // namespace pelmora
