/*
 * Runs timed tasks from a multimap ordered by due time and sequence number. Time is either a
 * virtual clock that moves only in runUntil and spend, or steady_clock time measured from
 * construction.
 */
#include "event_loop.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace platform::sim {

EventLoop::EventLoop(bool realClock) : realClock_(realClock), origin_(std::chrono::steady_clock::now()) {}

EventLoop::Nanos EventLoop::toNanos(double seconds) { return static_cast<Nanos>(std::llround(seconds * 1e9)); }

EventLoop::Nanos EventLoop::clock() const {
  if (!realClock_) return virtualNow_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
}

double EventLoop::now() const { return static_cast<double>(clock()) / 1e9; }

void EventLoop::schedule(double delay, std::function<void()> task) {
  const Nanos due = clock() + toNanos(std::max(delay, 0.0));
  // The sequence number breaks ties, so tasks due at the same moment run in the order they were
  // scheduled.
  tasks_.emplace(std::make_pair(due, sequence_++), std::move(task));
}

void EventLoop::runUntil(double until) {
  const Nanos limit = toNanos(until);
  for (;;) {
    const bool due = !tasks_.empty() && tasks_.begin()->first.first <= limit;
    if (due && (!realClock_ || tasks_.begin()->first.first <= clock())) {
      auto entry = tasks_.begin();
      // The task is moved out and erased before it runs, so tasks it schedules, even ones due at
      // once, are picked up on the next round.
      std::function<void()> task = std::move(entry->second);
      // max keeps the virtual clock from going back when spend has already moved it past this
      // task's time.
      if (!realClock_) virtualNow_ = std::max(virtualNow_, entry->first.first);
      tasks_.erase(entry);
      task();
      continue;
    }
    if (!realClock_) {
      virtualNow_ = std::max(virtualNow_, limit);
      return;
    }
    const Nanos current = clock();
    if (current >= limit) return;
    const Nanos wake = due ? tasks_.begin()->first.first : limit;
    // Sleeps until the earliest task within the limit, or until the limit, then looks again.
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<Nanos>(wake - current, 0)));
  }
}

void EventLoop::spend(double seconds) {
  if (!realClock_) virtualNow_ += toNanos(seconds);
}

}  // namespace platform::sim
