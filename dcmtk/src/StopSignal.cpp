/*
 * Keeps listeners in a list guarded by the signal's mutex; raise sets the flag once and runs them,
 * and a listener made after the raise runs its callback at once, never listed.
 */
#include "StopSignal.h"

StopSignal::StopSignal(StopSignal& parent)
    : parent_(std::make_unique<Listener>(parent, [this] { raise(); }))
{
}

void StopSignal::raise()
{
    // Listeners run under the lock, so that none is removed while it runs.
    std::lock_guard<std::mutex> lock(mutex_);
    if (raised_) return;
    raised_ = true;
    for (Listener* listener : listeners_) listener->onRaise_();
}

StopSignal::Listener::Listener(StopSignal& signal, std::function<void()> onRaise)
    : signal_(signal), onRaise_(std::move(onRaise))
{
    {
        std::lock_guard<std::mutex> lock(signal_.mutex_);
        if (!signal_.raised_) {
            entry_ = signal_.listeners_.insert(signal_.listeners_.end(), this);
            listed_ = true;
            return;
        }
    }
    // Run outside the lock, on the constructing thread rather than a raising one.
    onRaise_();
}

StopSignal::Listener::~Listener()
{
    if (!listed_) return;
    std::lock_guard<std::mutex> lock(signal_.mutex_);
    signal_.listeners_.erase(entry_);
}
