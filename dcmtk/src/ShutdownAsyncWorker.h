#pragma once

#include "BaseAsyncWorker.h"

// Asks a server to stop with an association that proposes only the toolkit's
// private shutdown SOP class; a server that obeys refuses the association.
class ShutdownAsyncWorker : public BaseAsyncWorker {
public:
    using BaseAsyncWorker::BaseAsyncWorker;

protected:
    void Execute(const ExecutionProgress& progress) override;
};
