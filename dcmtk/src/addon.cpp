// Entry of dcmtk.node: the log file and the job functions.
#include <napi.h>

#include <cstdlib>

#include "CompressAsyncWorker.h"
#include "EchoAsyncWorker.h"
#include "FindAsyncWorker.h"
#include "GetAsyncWorker.h"
#include "HostExit.h"
#include "LogFile.h"
#include "MoveAsyncWorker.h"
#include "ParseAsyncWorker.h"
#include "ServerAsyncWorker.h"
#include "ShutdownAsyncWorker.h"
#include "StoreAsyncWorker.h"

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
Napi::Value DoFind(const Napi::CallbackInfo& info) { return queueJob<FindAsyncWorker>(info); }
Napi::Value DoGet(const Napi::CallbackInfo& info) { return queueJob<GetAsyncWorker>(info); }
Napi::Value DoMove(const Napi::CallbackInfo& info) { return queueJob<MoveAsyncWorker>(info); }
Napi::Value DoStore(const Napi::CallbackInfo& info) { return queueJob<StoreAsyncWorker>(info); }
Napi::Value DoShutdown(const Napi::CallbackInfo& info) { return queueJob<ShutdownAsyncWorker>(info); }
Napi::Value DoParse(const Napi::CallbackInfo& info) { return queueJob<ParseAsyncWorker>(info); }
Napi::Value DoCompress(const Napi::CallbackInfo& info) { return queueJob<CompressAsyncWorker>(info); }
Napi::Value StartScp(const Napi::CallbackInfo& info) { return queueJob<ServerAsyncWorker>(info); }

// The toolkit leaves Nagle's algorithm on unless TCP_NODELAY says otherwise, which
// costs tens of milliseconds per small message; keep the host's own setting.
void disableNagleByDefault() { setenv("TCP_NODELAY", "1", 0); }

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    installLogFile();
    disableNagleByDefault();
    stopServersOnHostExit(env);

    const std::pair<const char*, Napi::Function::Callback> entries[] = {
        {"echoScu", DoEcho},
        {"findScu", DoFind},
        {"getScu", DoGet},
        {"moveScu", DoMove},
        {"storeScu", DoStore},
        {"startScp", StartScp},
        {"shutdownScu", DoShutdown},
        {"parseFile", DoParse},
        {"recompress", DoCompress},
    };
    for (const auto& [name, entry] : entries)
        exports.Set(Napi::String::New(env, name), Napi::Function::New(env, entry));
    return exports;
}

}  // namespace

NODE_API_MODULE(dcmtk, Init)
