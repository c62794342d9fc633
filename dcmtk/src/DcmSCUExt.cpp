/*
 * Stores instances received by C-STORE. handleSTORERequest wraps each incoming data set in a file
 * object and storeInstance checks its UIDs. createStorageFilename builds a path of storage folder,
 * study folder and instance file, and the file is then written atomically and reported to the
 * notifier. _stored and _refused tally the outcomes, and _knownFolder remembers the last study
 * folder made sure of.
 */
#include "DcmSCUExt.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/ofstd/ofstd.h>

#include "StorageFiles.h"

namespace {

OFLogger networkLogger() { return OFLog::getLogger("dcmtk.dcmnet"); }

}  // namespace

OFString DcmSCUExt::createStorageFilename(DcmDataset* dataset)
{
    OFString sopClass, sopInstance, study;
    E_TransferSyntax xfer;
    getDatasetInfo(dataset, sopClass, sopInstance, xfer);
    // The result is not checked: a missing Study Instance UID leaves study empty.
    dataset->findAndGetOFString(DCM_StudyInstanceUID, study);
    // UIDs from the peer become names only when they are UIDs; an instance without a
    // study goes into the storage folder itself.
    if (!ns::isValidUid(sopInstance) || (!study.empty() && !ns::isValidUid(study)))
        return OFString();

    const OFString storageFolder = getStorageDir();
    OFString studyFolder;
    OFStandard::combineDirAndFilename(studyFolder, storageFolder, study, OFTrue);
    // Instances of a study mostly arrive together: look at the disk only for a new one.
    if (studyFolder != _knownFolder) {
        if (ns::ensureFolder(studyFolder, "").bad()) return OFString();
        _knownFolder = studyFolder;
    }
    OFString filename;
    return OFStandard::combineDirAndFilename(filename, studyFolder, sopInstance, OFTrue);
}

OFCondition DcmSCUExt::handleSTORERequest(const T_ASC_PresentationContextID, DcmDataset* incomingObject,
                                          OFBool&, Uint16& cStoreReturnStatus)
{
    DcmFileFormat file(incomingObject, OFFalse);  // owns the data set from here on
    if (storeInstance(file)) {
        ++_stored;
        cStoreReturnStatus = STATUS_Success;
    } else {
        ++_refused;
        // Any failure to store reaches the peer only through this status; the handler itself still
        // returns EC_Normal.
        cStoreReturnStatus = STATUS_STORE_Refused_OutOfResources;
    }
    return EC_Normal;
}

bool DcmSCUExt::storeInstance(DcmFileFormat& file)
{
    DcmDataset* dataset = file.getDataset();
    OFString sopClass, sopInstance;
    E_TransferSyntax xfer = EXS_Unknown;
    // Both UIDs must be present; createStorageFilename further requires valid UIDs before they
    // become names.
    if (getDatasetInfo(dataset, sopClass, sopInstance, xfer).bad() || sopClass.empty() ||
        sopInstance.empty()) {
        OFLOG_ERROR(networkLogger(), "received instance without SOP Class or SOP Instance UID");
        return false;
    }
    const OFString filename = createStorageFilename(dataset);
    if (filename.empty()) {
        OFLOG_ERROR(networkLogger(), "cannot write DICOM file for SOP Instance UID "
                                         << sopInstance << ": no usable file name");
        return false;
    }
    // An existing file for the same instance is replaced, not refused.
    if (OFStandard::fileExists(filename))
        OFLOG_WARN(networkLogger(), "DICOM file already exists, overwriting: " << filename);
    // Written in the transfer syntax that getDatasetInfo reported for the received data set.
    const OFCondition cond = ns::saveFileAtomically(file, filename, xfer);
    if (cond.bad()) {
        OFLOG_ERROR(networkLogger(), "cannot write DICOM file: " << filename << ": " << cond.text());
        return false;
    }
    notifyInstanceStored(filename, sopClass, sopInstance);
    return true;
}

void DcmSCUExt::notifyInstanceStored(const OFString& filename, const OFString& sopClassUID,
                                     const OFString& sopInstanceUID) const
{
    OFLOG_DEBUG(networkLogger(), "Stored instance to disk:" << OFendl << "  Filename: " << filename
                                     << OFendl << "  SOP Class UID: " << sopClassUID << OFendl
                                     << "  SOP Instance UID: " << sopInstanceUID);
    // Sent only after the file is written, and only when a notifier is set.
    if (notifier) notifier->sendMessage("Stored instance to disk", sopInstanceUID);
}
