#pragma once

#include "BaseAsyncWorker.h"

// Study-root C-FIND from the request's source to its target; the responses become a
// DICOM JSON array in the container.
class FindAsyncWorker : public BaseAsyncWorker {
public:
    using BaseAsyncWorker::BaseAsyncWorker;

protected:
    void Execute(const ExecutionProgress& progress) override;
};
