#pragma once

#include "BaseAsyncWorker.h"

// Reads one DICOM file and returns its data set as DICOM JSON text.
class ParseAsyncWorker : public BaseAsyncWorker {
public:
    ParseAsyncWorker(std::string request, Napi::Function& callback);

protected:
    void Execute(const ExecutionProgress& progress) override;
};
