/*
 * Finishes one C-STORE on the server side. storeCallback in the server passes each received data
 * set to callbackHandler. callbackHandler keeps any refusal made before receipt, checks the data
 * set's SOP class and instance against the request, and converts it in memory to the write syntax.
 * Only then does it file the data set, inside a turn held for its path: the data set is saved
 * atomically, indexed through the database handle, and the placed file is kept on success or taken
 * back otherwise. The outcome goes into both the response and the context's status, which storeSCP
 * reads after the provider returns.
 */
#include "archive/dcmqrcbs.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmqrdb/dcmqrcnf.h>
#include <dcmtk/dcmqrdb/dcmqrdbs.h>

#include <cstring>

#include "ServerStop.h"
#include "StorageFiles.h"
#include "pixelcheck/PixelDataCheck.h"

namespace archive {

// Each step after the refusal check runs only while the response status is still Success, so the
// first failure decides the answer sent to the peer.
void DcmQueryRetrieveStoreContext::callbackHandler(T_DIMSE_StoreProgress* progress,
                                                   T_DIMSE_C_StoreRQ* req, char* imageFileName,
                                                   DcmDataset** imageDataSet,
                                                   T_DIMSE_C_StoreRSP* rsp, DcmDataset** stDetail)
{
    // Earlier progress states do not carry a complete data set, so nothing is checked or written
    // for them.
    if (progress->state != DIMSE_StoreEnd) return;
    *stDetail = nullptr;

    // A request refused before its receipt keeps that refusal; nothing is filed.
    if (status != STATUS_Success) {
        rsp->DimseStatus = status;
    } else {
        // A missing data set cannot be compared with the request, so it is answered as not
        // understood.
        if (imageDataSet == nullptr || *imageDataSet == nullptr) {
            DCMQRDB_ERROR("Bad image file: ");
            rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        } else if (const Uint16 mismatch = statusAgainstRequest(req, *imageDataSet)) {
            // Only a data set whose SOP class or instance cannot be found is logged as bad; a
            // mismatch just returns its own status.
            if (mismatch == STATUS_STORE_Error_CannotUnderstand) DCMQRDB_ERROR("Bad image file: ");
            rsp->DimseStatus = mismatch;
        }
        // Conversion works on dcmff's data set, which is the one the provider filled. It runs
        // before the turn is taken because it touches no file.
        if (rsp->DimseStatus == STATUS_Success) convert(dcmff->getDataset(), imageFileName, rsp);
        if (rsp->DimseStatus == STATUS_Success) fileInTurn(req, imageFileName, rsp);
    }

    OFString dump;
    if (rsp->DimseStatus != STATUS_Success)
        DCMQRDB_WARN("NOTICE: StoreSCP:" << OFendl << DIMSE_dumpMessage(dump, *rsp, DIMSE_OUTGOING));
    else
        DCMQRDB_INFO("Sending:" << OFendl << DIMSE_dumpMessage(dump, *rsp, DIMSE_OUTGOING));
    // Copied back so that storeSCP, after the provider returns, sees the outcome and can prune
    // records for a failed store.
    status = rsp->DimseStatus;
}

bool DcmQueryRetrieveStoreContext::matchesRequest(T_DIMSE_C_StoreRQ* req,
                                                  DcmDataset* dataSet) const
{
    return statusAgainstRequest(req, dataSet) == STATUS_Success;
}

// Example: a data set whose SOP Instance UID differs from the request's AffectedSOPInstanceUID
// yields DataSetDoesNotMatchSOPClass; one where either UID cannot be found yields
// CannotUnderstand. Success is zero, which lets callbackHandler test the result directly as a
// condition.
Uint16 DcmQueryRetrieveStoreContext::statusAgainstRequest(T_DIMSE_C_StoreRQ* req,
                                                          DcmDataset* dataSet) const
{
    DIC_UI sopClass, sopInstance;
    if (!DU_findSOPClassAndInstanceInDataSet(dataSet, sopClass, sizeof sopClass, sopInstance,
                                             sizeof sopInstance, correctUIDPadding))
        return STATUS_STORE_Error_CannotUnderstand;
    if (std::strcmp(sopClass, req->AffectedSOPClassUID) != 0 ||
        std::strcmp(sopInstance, req->AffectedSOPInstanceUID) != 0)
        return STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
    return STATUS_Success;
}

E_TransferSyntax DcmQueryRetrieveStoreContext::writeTransfer(DcmDataset* dataset) const
{
    // EXS_Unknown in the options means the data set keeps the syntax it arrived in; any other
    // value forces that syntax.
    return options_.writeTransferSyntax_ == EXS_Unknown ? dataset->getOriginalXfer()
                                                        : options_.writeTransferSyntax_;
}

void DcmQueryRetrieveStoreContext::convert(DcmDataset* dataset, const char* fname,
                                           T_DIMSE_C_StoreRSP* rsp)
{
    // Pixel data that disagree with the image attributes are not understood; whether
    // any other instance can be written in the target syntax is decided by the save.
    const OFCondition converted = dataset->chooseRepresentation(writeTransfer(dataset), nullptr);
    // Other conversion failures are ignored here; the atomic save then fails on them and answers
    // out of resources.
    if (pixelcheck::isPixelDataRefusal(converted)) {
        DCMQRDB_ERROR("storescp: Cannot convert image file: " << fname << ": " << converted.text());
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    }
}

void DcmQueryRetrieveStoreContext::fileInTurn(T_DIMSE_C_StoreRQ* req, const char* fname,
                                              T_DIMSE_C_StoreRSP* rsp)
{
    // A file that cannot be indexed is never found again: it is taken back. Stores of
    // one instance take turns, so that none takes back another's file; a stop ends the
    // wait, and a store that has not had its turn by then leaves the path alone.
    const ns::PathLock turn(fname, stop_);
    // The turn is not held when stop was raised during the wait. The store is then refused as out
    // of resources and no file is touched.
    if (!turn.held()) {
        DCMQRDB_ERROR("storescp: Cannot write image file: " << fname << ": "
                                                             << ServerStop::stopped.text());
        rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
        return;
    }
    ns::PlacedFile placed;
    writeToFile(dcmff, fname, rsp, placed);
    // Indexing follows only a successful write. Both happen while the turn is held, so no other
    // store of the same path can place or remove its file in between.
    if (rsp->DimseStatus == STATUS_Success) saveImageToDB(req, fname, rsp);
    if (rsp->DimseStatus == STATUS_Success) {
        placed.keep();
    } else {
        // The earlier failure still decides the response; a failed take-back is only logged.
        const OFCondition cond = placed.takeBack();
        if (cond.bad()) DCMQRDB_ERROR("storescp: Cannot take back image file: " << cond.text());
    }
}

void DcmQueryRetrieveStoreContext::writeToFile(DcmFileFormat* ff, const char* fname,
                                               T_DIMSE_C_StoreRSP* rsp, ns::PlacedFile& placed)
{
    const OFCondition cond = ns::saveFileAtomically(*ff, fname, writeTransfer(ff->getDataset()),
                                                    EWM_fileformat, &placed);
    if (cond.bad()) {
        DCMQRDB_ERROR("storescp: Cannot write image file: " << fname << ": " << cond.text());
        rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
    }
}

void DcmQueryRetrieveStoreContext::saveImageToDB(T_DIMSE_C_StoreRQ* req, const char* imageFileName,
                                                 T_DIMSE_C_StoreRSP* rsp)
{
    // Starts from the context status, which is Success on this path because fileInTurn is reached
    // only after the checks pass.
    DcmQueryRetrieveDatabaseStatus dbStatus(status);
    const OFCondition cond = dbHandle.storeRequest(req->AffectedSOPClassUID,
                                                   req->AffectedSOPInstanceUID, imageFileName,
                                                   &dbStatus);
    // When the database reports failure but leaves its status at Success, forcing a refusal is
    // what makes fileInTurn take the file back.
    if (cond.bad()) {
        OFString dump;
        DCMQRDB_ERROR("storeSCP: Database: storeRequest Failed ("
                      << DU_cstoreStatusString(dbStatus.status())
                      << "): " << DimseCondition::dump(dump, cond));
        // An instance that is not indexed cannot be found again: no success for it.
        if (dbStatus.status() == STATUS_Success)
            dbStatus.setStatus(STATUS_STORE_Refused_OutOfResources);
    }
    // Written to both: the context status reaches storeSCP, and the response status reaches
    // fileInTurn and the peer.
    status = dbStatus.status();
    rsp->DimseStatus = status;
}

}  // namespace archive
