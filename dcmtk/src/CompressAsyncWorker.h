#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofstring.h>

#include "BaseAsyncWorker.h"

// Rewrites one DICOM file, or every file below a folder, into the output folder in
// the requested transfer syntax, one file per instance named by its SOP Instance UID.
class CompressAsyncWorker : public BaseAsyncWorker {
public:
    CompressAsyncWorker(std::string request, Napi::Function& callback);

protected:
    void Execute(const ExecutionProgress& progress) override;

private:
    enum class Outcome {
        Written,  // in the wanted syntax (or already so in place)
        Kept,     // written in its own syntax: the wanted one could not be produced
        Failed,   // a DICOM file of which nothing was written, or a file that cannot be read
        NotDicom, // readable, but not as DICOM: ignored
        Directory // a media directory (DICOMDIR): bound to its own files, left out
    };

    Outcome recompress(const OFString& inputFile, const OFString& outputFolder,
                       E_TransferSyntax target, int lossyQuality, bool enableRecompression);
};
