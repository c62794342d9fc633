#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "StopSignal.h"

TEST(StopSignal, ListenersAreCalledOnceWhenRaisedAndAtOnceWhenLate)
{
    StopSignal signal;
    int early = 0, gone = 0, late = 0;
    const StopSignal::Listener first(signal, [&] { ++early; });
    { const StopSignal::Listener removed(signal, [&] { ++gone; }); }
    EXPECT_FALSE(signal.raised());
    signal.raise();
    signal.raise();
    EXPECT_TRUE(signal.raised());
    const StopSignal::Listener second(signal, [&] { ++late; });
    EXPECT_EQ(early, 1);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(late, 1);
}

TEST(StopSignal, AChildIsRaisedWithItsParentAndAloneByItself)
{
    StopSignal parent;
    StopSignal alone(parent);
    alone.raise();
    EXPECT_FALSE(parent.raised());

    StopSignal child(parent);
    int called = 0;
    const StopSignal::Listener listener(child, [&] { ++called; });
    parent.raise();
    EXPECT_TRUE(child.raised());
    EXPECT_EQ(called, 1);
    // One made after its parent was raised is raised from the start.
    StopSignal later(parent);
    EXPECT_TRUE(later.raised());
}

// Listeners that come and go on other threads while the signal is raised: each is
// called at most once, never after it went away, and surely once it lives past the raise.
TEST(StopSignal, ListenersComingAndGoingDuringARaise)
{
    for (int round = 0; round < 200; ++round) {
        StopSignal parent;
        StopSignal signal(parent);
        std::atomic<bool> raised{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int j = 0; j < 20; ++j) {
                    auto calls = std::make_shared<std::atomic<int>>(0);
                    {
                        const StopSignal::Listener listener(signal, [calls] { ++*calls; });
                        if (raised && *calls != 1) ++wrong;
                    }
                    const int seen = *calls;
                    std::this_thread::yield();
                    if (*calls != seen || seen > 1) ++wrong;
                }
            });
        parent.raise();
        raised = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(wrong, 0);
    }
}
