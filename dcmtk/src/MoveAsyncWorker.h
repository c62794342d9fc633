#pragma once

#include "BaseAsyncWorker.h"

// Study-root C-MOVE: asks the request's target to send the matching instances to the
// destination AE title (the source's own when none is given).
class MoveAsyncWorker : public BaseAsyncWorker {
public:
    using BaseAsyncWorker::BaseAsyncWorker;

protected:
    void Execute(const ExecutionProgress& progress) override;
};
