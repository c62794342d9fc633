// Entry of dcmtk.node: the log file and the job functions.
#include <napi.h>

#include <cstdlib>

#include "EchoAsyncWorker.h"
#include "LogFile.h"

namespace {

// Argument 0 must be a string (TypeError otherwise); argument 1 is the callback,
// which the job base rejects with an Error when it is not usable.
template <typename Job>
Napi::Value queueJob(const Napi::CallbackInfo& info)
{
    std::string request = info[0].As<Napi::String>().Utf8Value();
    Napi::Function callback = info[1].As<Napi::Function>();
    auto* job = new Job(std::move(request), callback);
    job->Queue();
    return info.Env().Undefined();
}

Napi::Value DoEcho(const Napi::CallbackInfo& info) { return queueJob<EchoAsyncWorker>(info); }

// The toolkit leaves Nagle's algorithm on unless TCP_NODELAY says otherwise, which
// costs tens of milliseconds per small message; keep the host's own setting.
void disableNagleByDefault() { setenv("TCP_NODELAY", "1", 0); }

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    installLogFile();
    disableNagleByDefault();

    const std::pair<const char*, Napi::Function::Callback> entries[] = {
        {"echoScu", DoEcho},
    };
    for (const auto& [name, entry] : entries)
        exports.Set(Napi::String::New(env, name), Napi::Function::New(env, entry));
    return exports;
}

}  // namespace

NODE_API_MODULE(dcmtk, Init)
