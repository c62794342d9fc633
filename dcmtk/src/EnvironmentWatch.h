#pragma once

// Notices that a Worker's environment is ending while one of its servers runs. A Worker
// that is terminated, or stopped by the main thread's exit, emits no "exit" event, and
// its environment waits for its running jobs before any clean-up hook runs; its event
// loop still turns meanwhile. So once a second a call goes to the environment's thread,
// and when JavaScript can no longer run there, the environment's servers are stopped.

#include <napi.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ServerStop.h"

class EnvironmentWatch {
public:
    // On the environment's thread.
    EnvironmentWatch(Napi::Env env, std::shared_ptr<ServerStop> stop);
    ~EnvironmentWatch();
    EnvironmentWatch(const EnvironmentWatch&) = delete;
    EnvironmentWatch& operator=(const EnvironmentWatch&) = delete;

    // Stops watching; from any thread, once the servers have ended.
    void end();

private:
    Napi::ThreadSafeFunction calls_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread beat_;
};
