/*
 * Keeps a process-wide set holding the ServerStop of each live environment, and hooks the
 * environment's process "exit" event to end servers. A second heap copy of the shared pointer goes
 * to the environment's cleanup hook. When the environment goes away, that hook removes the stop
 * from the set and deletes its copy.
 */
#include "HostExit.h"

#include <uv.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Stop = std::shared_ptr<ServerStop>;

// Time for messages in progress to finish before their connections are shut, and for
// everything to end.
const std::chrono::seconds grace(3);
const std::chrono::seconds limit(5);

// The stops of every environment that loaded the add-on and has not ended.
std::mutex stopsMutex;
std::set<Stop> stops;

void stopEverywhere()
{
    std::vector<Stop> all;
    {
        std::lock_guard<std::mutex> lock(stopsMutex);
        // The set is copied under the lock and stopped outside it, so a cleanup hook that runs
        // meanwhile does not block behind the waits.
        all.assign(stops.begin(), stops.end());
    }
    std::vector<std::thread> waits;
    // One thread per environment makes the waits overlap, so the whole stop takes about as long as
    // the slowest environment rather than the sum of all of them.
    for (const Stop& stop : all) waits.emplace_back([stop] { endServers(*stop); });
    for (std::thread& wait : waits) wait.join();
}

bool onMainThread(Napi::Env env)
{
    uv_loop_t* loop = nullptr;
    // Only the main thread's environment runs on libuv's default loop; a Worker has its own loop.
    return napi_get_uv_event_loop(env, &loop) == napi_ok && loop == uv_default_loop();
}

void forgetEnvironment(void* data)
{
    std::unique_ptr<Stop> stop(static_cast<Stop*>(data));
    std::lock_guard<std::mutex> lock(stopsMutex);
    stops.erase(*stop);
}

}  // namespace

void stopServersOnHostExit(Napi::Env env)
{
    Stop stop = std::make_shared<ServerStop>();
    {
        std::lock_guard<std::mutex> lock(stopsMutex);
        stops.insert(stop);
    }
    env.SetInstanceData<Stop>(new Stop(stop));
    napi_add_env_cleanup_hook(env, forgetEnvironment, new Stop(stop));

    const bool mainThread = onMainThread(env);
    Napi::Object process = env.Global().Get("process").As<Napi::Object>();
    Napi::Function on = process.Get("on").As<Napi::Function>();
    on.Call(process, {Napi::String::New(env, "exit"),
                      Napi::Function::New(env, [stop, mainThread](const Napi::CallbackInfo&) {
                          if (mainThread)
                              stopEverywhere();
                          else
                              endServers(*stop);
                      })});
}

std::shared_ptr<ServerStop> serverStopOf(Napi::Env env) { return *env.GetInstanceData<Stop>(); }

bool hostEnding(Napi::Env env) { return serverStopOf(env)->stopping(); }

void endServers(ServerStop& stop) { stop.stopAll(grace, limit); }
