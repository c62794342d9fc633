/*
 * Tests EventLoop with both clocks. The constructor's flag picks a real clock (true) or a virtual
 * one (false). runUntil runs the tasks that are due up to its limit, then leaves now() at that
 * limit. spend moves only the virtual clock.
 */
#include <gtest/gtest.h>

#include "event_loop.h"

namespace platform::sim {
namespace {

TEST(EventLoop, VirtualClockRunsTasksInTimeOrderAndStopsAtTheLimit) {
  EventLoop loop(false);
  std::vector<std::string> ran;
  loop.schedule(0.5, [&] { ran.push_back("b@" + std::to_string(loop.now())); });
  loop.schedule(0.2, [&] {
    ran.push_back("a@" + std::to_string(loop.now()));
    loop.schedule(0.0, [&] { ran.push_back("a2"); });  // due now: runs in the same slice
  });
  loop.schedule(0.5, [&] { ran.push_back("c"); });    // same time as b: after it
  // Only the task due at 0.2 and the task it adds run, yet the clock still advances to 0.4.
  loop.runUntil(0.4);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@0.200000", "a2"}));
  EXPECT_DOUBLE_EQ(loop.now(), 0.4);
  loop.runUntil(1.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@0.200000", "a2", "b@0.500000", "c"}));
  EXPECT_DOUBLE_EQ(loop.now(), 1.0);
}

TEST(EventLoop, SpentTimeMovesTheVirtualClockOnly) {
  EventLoop virtualLoop(false);
  virtualLoop.spend(200);
  EXPECT_DOUBLE_EQ(virtualLoop.now(), 200);
  EventLoop realLoop(true);
  realLoop.spend(200);
  // On the real clock, spend(200) neither waits nor moves now().
  EXPECT_LT(realLoop.now(), 1);
}

TEST(EventLoop, RealClockWaitsForItsTasks) {
  EventLoop loop(true);
  bool ran = false;
  loop.schedule(0.05, [&] { ran = true; });
  // The task is due at 0.05, so it must not run by 0.01.
  loop.runUntil(0.01);
  EXPECT_FALSE(ran);
  loop.runUntil(0.2);
  EXPECT_TRUE(ran);
  // The real clock has actually waited until at least the limit.
  EXPECT_GE(loop.now(), 0.2);
}

}  // namespace
}  // namespace platform::sim
