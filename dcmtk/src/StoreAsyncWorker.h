#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/offile.h>
#include <dcmtk/ofstd/ofstring.h>

#include <cstddef>
#include <cstdint>

#include "BaseAsyncWorker.h"

// C-STORE of every DICOM file below "sourcePath" to the target, over as many
// associations as the presentation contexts need.
class StoreAsyncWorker : public BaseAsyncWorker {
public:
    StoreAsyncWorker(std::string request, Napi::Function& callback);

protected:
    void Execute(const ExecutionProgress& progress) override;

private:
    // What became of the instances that were found.
    struct Outcome {
        size_t instances = 0;  // SOP instances read from the files
        size_t stored = 0;     // answered with success or a warning
        size_t refused = 0;    // answered with a failure status
    };

    bool setScanDirectory(const OFFilename& directory);
    // False when the association loop ended on an error.
    bool sendStoreRequest(const OFString& peerAet, const OFString& peerHost, Uint16 peerPort,
                          const OFString& ownAet, Outcome& outcome);

    OFFilename _scanDirectory;
    int64_t _acseTimeout = 60;
    int64_t _dimseTimeout = 60;
};
