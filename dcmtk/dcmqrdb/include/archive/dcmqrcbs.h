#pragma once

// The store step of the Query/Retrieve server: checks a received instance against
// its request, converts it to the write transfer syntax, then, in its turn among the
// stores of that instance, writes it under the storage area and indexes it; a file
// that cannot be indexed is taken back. The toolkit's own store context (3.6.7) can
// neither gain a member nor change its private writeToFile, so this one is written whole.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmqrdb/dcmqrdba.h>
#include <dcmtk/dcmqrdb/dcmqropt.h>

#include "StopSignal.h"

class DcmFileFormat;

namespace ns {
class PlacedFile;
}

namespace archive {

class DcmQueryRetrieveStoreContext {
public:
    // A store still waiting for its turn when stop is raised is refused.
    DcmQueryRetrieveStoreContext(DcmQueryRetrieveDatabaseHandle& handle,
                                 const DcmQueryRetrieveOptions& options, DIC_US status,
                                 DcmFileFormat* file, OFBool correctUIDPadding, StopSignal& stop)
        : dbHandle(handle), options_(options), status(status), dcmff(file),
          correctUIDPadding(correctUIDPadding), stop_(stop)
    {
    }

    void setStatus(DIC_US s) { status = s; }
    DIC_US getStatus() const { return status; }
    void setFileName(const char* fn) { fileName = fn; }
    const char* getFileName() const { return fileName; }

    // At the end of a data set: check, write, index, and set the response status.
    void callbackHandler(T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req,
                         char* imageFileName, DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp,
                         DcmDataset** stDetail);

    // Whether the data set names the SOP class and instance of its request.
    bool matchesRequest(T_DIMSE_C_StoreRQ* req, DcmDataset* dataSet) const;

    // The folder under which instances are filed.
    const char* storageArea = nullptr;

private:
    void saveImageToDB(T_DIMSE_C_StoreRQ* req, const char* imageFileName, T_DIMSE_C_StoreRSP* rsp);
    // The syntax in which the data set is written.
    E_TransferSyntax writeTransfer(DcmDataset* dataset) const;
    // Changes only the data set in memory, so it needs no turn.
    void convert(DcmDataset* dataset, const char* fname, T_DIMSE_C_StoreRSP* rsp);
    // Files, indexes, then keeps or takes back the file, in the turn of its path.
    void fileInTurn(T_DIMSE_C_StoreRQ* req, const char* fname, T_DIMSE_C_StoreRSP* rsp);
    void writeToFile(DcmFileFormat* ff, const char* fname, T_DIMSE_C_StoreRSP* rsp,
                     ns::PlacedFile& placed);
    // Success, or the error status of a data set that does not name its request's
    // SOP class and instance.
    Uint16 statusAgainstRequest(T_DIMSE_C_StoreRQ* req, DcmDataset* dataSet) const;

    DcmQueryRetrieveDatabaseHandle& dbHandle;
    const DcmQueryRetrieveOptions& options_;
    DIC_US status;
    const char* fileName = nullptr;
    DcmFileFormat* dcmff;
    OFBool correctUIDPadding;
    StopSignal& stop_;
};

}  // namespace archive
