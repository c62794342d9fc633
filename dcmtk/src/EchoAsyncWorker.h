#pragma once

#include "BaseAsyncWorker.h"

// C-ECHO from the request's source to its target.
class EchoAsyncWorker : public BaseAsyncWorker {
public:
    using BaseAsyncWorker::BaseAsyncWorker;

protected:
    void Execute(const ExecutionProgress& progress) override;
};
