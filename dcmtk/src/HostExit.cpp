#include "HostExit.h"

#include <chrono>

namespace {

using Stop = std::shared_ptr<ServerStop>;

// Time for messages in progress to finish before their connections are shut, and for
// everything to end.
const std::chrono::seconds grace(3);
const std::chrono::seconds limit(5);

}  // namespace

void stopServersOnHostExit(Napi::Env env)
{
    Stop stop = std::make_shared<ServerStop>();
    env.SetInstanceData<Stop>(new Stop(stop));
    Napi::Object process = env.Global().Get("process").As<Napi::Object>();
    Napi::Function on = process.Get("on").As<Napi::Function>();
    on.Call(process, {Napi::String::New(env, "exit"),
                      Napi::Function::New(env, [stop](const Napi::CallbackInfo&) {
                          stop->stopAll(grace, limit);
                      })});
}

std::shared_ptr<ServerStop> serverStopOf(Napi::Env env) { return *env.GetInstanceData<Stop>(); }
