#pragma once

// A stop that waits can see. Once raised it stays raised, and raising it calls the
// listeners registered at that moment, so that a thread waiting on a condition of its
// own (its turn at a file, another program's lock) ends its wait at once.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class StopSignal {
public:
    StopSignal() = default;
    // Raised together with parent, for as long as both live.
    explicit StopSignal(StopSignal& parent);
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool raised() const { return raised_; }

    // Raises the signal and calls each listener once; later calls do nothing.
    void raise();

    // Calls onRaise on the raising thread when the signal is raised while it lives, or
    // at once when it was raised before. onRaise must not register or remove listeners
    // of the same signal.
    class Listener {
    public:
        Listener(StopSignal& signal, std::function<void()> onRaise);
        // Once it returns, onRaise is not running and will not run.
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

    private:
        friend class StopSignal;

        StopSignal& signal_;
        std::function<void()> onRaise_;
        bool listed_ = false;
        std::list<Listener*>::iterator entry_;
    };

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::list<Listener*> listeners_;
    // Last, so that it is removed from the parent before anything else goes.
    std::unique_ptr<Listener> parent_;
};
