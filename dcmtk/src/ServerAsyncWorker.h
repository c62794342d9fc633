#pragma once

#include <memory>

#include "BaseAsyncWorker.h"
#include "EnvironmentWatch.h"
#include "ServerStop.h"

// startScp: checks the request, listens on the source port and runs the store-only
// server or the Query/Retrieve server on this pool thread until it ends, or until
// the host exits.
class ServerAsyncWorker : public BaseAsyncWorker {
public:
    ServerAsyncWorker(std::string request, Napi::Function& callback);

protected:
    void Execute(const ExecutionProgress& progress) override;

private:
    void serve(const ExecutionProgress& progress);

    std::shared_ptr<ServerStop> _stop;
    EnvironmentWatch _watch;
};
