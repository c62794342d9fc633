/*
 * Starts a thread that, once a second until end(), queues a call of an empty JavaScript function
 * on the environment's thread; when that call fails, the environment's servers are stopped. end()
 * stops the thread, then releases the thread-safe function; the destructor calls end().
 */
#include "EnvironmentWatch.h"

#include <chrono>

#include "HostExit.h"

EnvironmentWatch::EnvironmentWatch(Napi::Env env, std::shared_ptr<ServerStop> stop)
    : calls_(Napi::ThreadSafeFunction::New(
          env, Napi::Function::New(env, [](const Napi::CallbackInfo&) {}), "serverWatch", 0, 1))
{
    // The watch alone keeps no event loop alive.
    calls_.Unref(env);
    beat_ = std::thread([this, stop] {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for returns true once ended_ is set, which ends the loop; each timeout queues one
        // more call.
        while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return ended_; })) {
            calls_.NonBlockingCall([stop](Napi::Env env, Napi::Function nothing) {
                // Calling the empty function fails only once JavaScript cannot run here.
                napi_value result;
                const napi_status status =
                    napi_call_function(env, env.Undefined(), nothing, 0, nullptr, &result);
                if (status != napi_ok) endServers(*stop);
            });
        }
    });
}

EnvironmentWatch::~EnvironmentWatch() { end(); }

void EnvironmentWatch::end()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call, or the destructor after an explicit end(), returns here without joining
        // again.
        if (ended_) return;
        ended_ = true;
    }
    wake_.notify_all();
    beat_.join();
    calls_.Release();
}
