#pragma once

#include "BaseAsyncWorker.h"

// Patient-root C-GET from the request's target into the storage folder; one pending
// text per instance written.
class GetAsyncWorker : public BaseAsyncWorker {
public:
    GetAsyncWorker(std::string request, Napi::Function& callback);

protected:
    void Execute(const ExecutionProgress& progress) override;
};
