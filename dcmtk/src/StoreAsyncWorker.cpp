/*
 * Sends every DICOM file found below a source folder to a target with C-STORE and reports an error
 * when nothing was stored. Execute parses the request, checks the source, the target and the
 * folder, then calls sendStoreRequest; setScanDirectory must succeed first, since it sets the
 * _scanDirectory that sendStoreRequest lists. sendStoreRequest loads the files into a
 * CountingStorageSCU and opens one association per batch of presentation contexts. The SCU tallies
 * each answer and records a peer abort or release request. That record stops the sending and
 * becomes the error, and the tallies come back through Outcome.
 */
#include "StoreAsyncWorker.h"

#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dstorscu.h>

#include "CodecRegistration.h"
#include "FileSearch.h"
#include "InputJson.h"

namespace {

// Counts the C-STORE answers; instances that never went out are the rest. The
// toolkit (3.6.7) goes on with the next instance after the peer aborted or asked for
// release, so the loss of the association is caught here and ends the sending.
class CountingStorageSCU : public DcmStorageSCU {
public:
    // Raised in notifySOPInstanceSent; copied into Outcome::stored only when the association loop
    // ends without error.
    size_t stored = 0;
    size_t refused = 0;
    // Stays EC_Normal until a STORE request returns a peer abort or release request; once bad, it
    // halts the sending and becomes the error of sendStoreRequest.
    OFCondition associationLost = EC_Normal;

    OFCondition sendSTORERequest(const T_ASC_PresentationContextID presID,
                                 const OFFilename& dicomFile, DcmDataset* dataset,
                                 Uint16& rspStatusCode, const OFString& moveOriginatorAETitle,
                                 const Uint16 moveOriginatorMsgID) override
    {
        // The base result is returned unchanged; the override only notes whether the association
        // was lost.
        const OFCondition cond = DcmStorageSCU::sendSTORERequest(
            presID, dicomFile, dataset, rspStatusCode, moveOriginatorAETitle, moveOriginatorMsgID);
        if (cond == DUL_PEERABORTEDASSOCIATION || cond == DUL_PEERREQUESTEDRELEASE)
            associationLost = cond;
        return cond;
    }

protected:
    void notifySOPInstanceSent(const TransferEntry& entry) override
    {
        // An instance whose request never went out is counted in neither tally, so it falls among
        // the instances not sent.
        if (!entry.RequestSent) return;
        const Uint16 status = entry.ResponseStatusCode;
        // For example, status 0x0000 (success) or 0xB000 (warning) counts as stored, and 0xA700
        // (failure) as refused.
        if (DICOM_SUCCESS_STATUS(status) || DICOM_WARNING_STATUS(status)) ++stored;
        else ++refused;
    }

    // Asked by the base class after each instance, so the instance that lost the association is
    // the last one tried.
    OFBool shouldStopAfterCurrentSOPInstance() override { return associationLost.bad(); }
};

// Called only when nothing was stored, so every instance that was not refused went unanswered; 10
// instances with 3 refused give "0 of 10 ... 3 refused ... 7 not sent".
std::string noneStoredMessage(size_t instances, size_t refused)
{
    return "Failed to send DICOM files to target: 0 of " + std::to_string(instances) +
           " SOP instances stored, " + std::to_string(refused) + " refused by the target, " +
           std::to_string(instances - refused) + " not sent";
}

}  // namespace

StoreAsyncWorker::StoreAsyncWorker(std::string request, Napi::Function& callback)
    : BaseAsyncWorker(std::move(request), callback)
{
    // Codecs are registered at construction, before Execute reads or converts any dataset.
    ns::registerCodecs();
}

void StoreAsyncWorker::Execute(const ExecutionProgress&)
{
    const ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    if (!ns::isUsable(input.source)) return SetErrorJson("Source not set");
    if (!ns::isUsable(input.target)) return SetErrorJson("Target not set");
    if (!setScanDirectory(OFFilename(input.sourcePath.c_str())))
        return SetErrorJson("Invalid source path set, no DICOM files found");

    Outcome outcome;
    // The port is narrowed to Uint16, so only values from 0 to 65535 keep their value. A false
    // result means the loop ended on an error, and any tallies are then dropped in favour of the
    // general message.
    if (!sendStoreRequest(input.target.aet.c_str(), input.target.ip.c_str(),
                          static_cast<Uint16>(input.target.port), input.source.aet.c_str(),
                          outcome))
        return SetErrorJson("Failed to send DICOM files to target");
    // Refused instances do not stop the sending, but a run that stored nothing failed.
    if (outcome.stored == 0) SetErrorJson(noneStoredMessage(outcome.instances, outcome.refused));
}

bool StoreAsyncWorker::setScanDirectory(const OFFilename& directory)
{
    // The path is passed through ns::withForwardSlashes before the folder check, and that form is
    // what gets stored.
    const OFFilename path(ns::withForwardSlashes(OFSTRING_GUARD(directory.getCharPointer())).c_str());
    // A folder that cannot be read is reported by the listing.
    if (!ns::isFolder(OFSTRING_GUARD(path.getCharPointer()))) {
        DCMNET_ERROR("Directory does not exist" << path);
        return false;
    }
    // Assigned only on success, so a failed check leaves the previous folder in place.
    _scanDirectory = path;
    return true;
}

bool StoreAsyncWorker::sendStoreRequest(const OFString& peerAet, const OFString& peerHost,
                                        Uint16 peerPort, const OFString& ownAet,
                                        Outcome& outcome)
{
    // A missing dictionary only gives a warning; the files are still read.
    if (!dcmDataDict.isDictionaryLoaded())
        DCMNET_WARN("no data dictionary loaded, check environment variable: " << DCM_DICT_ENVIRONMENT_VARIABLE);

    DCMNET_INFO("determining input files ...");
    const ns::FolderListing listing =
        ns::listFilesRecursively(OFSTRING_GUARD(_scanDirectory.getCharPointer()));
    if (listing.files.empty()) {
        DCMNET_ERROR("no input files to be sent");
        return false;
    }

    CountingStorageSCU scu;
    scu.setReadFromDICOMDIRMode(OFFalse);
    // With halting off, a bad file only makes addDicomFile fail for that file, and the loop below
    // counts and skips it.
    scu.setHaltOnInvalidFileMode(OFFalse);
    DCMNET_INFO("checking input files ...");
    // Folders the listing could not read count with the invalid files.
    size_t invalidFiles = listing.unreadable.size();
    for (const OFString& file : listing.files) {
        const OFCondition cond = scu.addDicomFile(file, ERM_fileOnly, OFFalse);
        if (cond.bad()) {
            DCMNET_ERROR("bad DICOM file: " << (file.empty() ? "<empty string>" : file) << ": "
                                            << cond.text() << ", ignoring file");
            ++invalidFiles;
        }
    }
    // Counts SOP instances, not files, and skipped files add none; zero ends the run before any
    // network setup.
    outcome.instances = scu.getNumberOfSOPInstances();
    if (outcome.instances == 0) {
        DCMNET_FATAL("no valid input files to be processed");
        return false;
    }
    DCMNET_INFO("in total, there are " << outcome.instances << " SOP instances to be sent, "
                                       << invalidFiles << " invalid files are ignored");

    scu.setPeerHostName(peerHost);
    scu.setPeerPort(peerPort);
    scu.setPeerAETitle(peerAet);
    scu.setAETitle(ownAet);
    scu.setMaxReceivePDULength(16384);
    // Both timeouts come from the members, which are 60 unless changed.
    scu.setACSETimeout(static_cast<Uint32>(_acseTimeout));
    scu.setDIMSETimeout(static_cast<Uint32>(_dimseTimeout));
    scu.setDIMSEBlockingMode(DIMSE_BLOCKING);
    scu.setVerbosePCMode(OFTrue);
    scu.setDatasetConversionMode(OFTrue);
    // Lossless compression may be undone when the target accepts no context for the file's own
    // syntax; lossy data is left as it is.
    scu.setDecompressionMode(DcmStorageSCU::DM_losslessOnly);
    // A refused instance does not end the association; it only raises the refused tally.
    scu.setHaltOnUnsuccessfulStoreMode(OFFalse);
    scu.setAllowIllegalProposalMode(OFTrue);

    // Each pass negotiates the next bunch of presentation contexts (at most 128).
    for (;;) {
        OFCondition cond = scu.addPresentationContexts();
        // Raised once every instance has had its contexts proposed, and this is the only way the
        // loop reaches the successful return.
        if (cond == NET_EC_NoPresentationContextsDefined) break;
        if (cond.bad()) {
            DCMNET_ERROR("cannot add presentation contexts: " << cond.text());
            return false;
        }
        DCMNET_INFO("initializing network ...");
        cond = scu.initNetwork();
        if (cond.bad()) {
            DCMNET_ERROR("cannot initialize network: " << cond.text());
            return false;
        }
        DCMNET_INFO("negotiating network association ...");
        cond = scu.negotiateAssociation();
        if (cond == NET_EC_NoAcceptablePresentationContexts) {
            // The instances of this association are given up; the others get theirs.
            DCMNET_ERROR("cannot negotiate network association: " << cond.text());
            if (scu.getNumberOfSOPInstancesToBeSent() > 0)
                DCMNET_WARN("trying to continue with a new association "
                            << "in order to send the remaining "
                            << scu.getNumberOfSOPInstancesToBeSent() << " SOP instances");
            scu.releaseAssociation();
            continue;
        }
        if (cond.bad()) {
            DCMNET_ERROR("cannot negotiate network association: " << cond.text());
            return false;
        }
        DCMNET_INFO("sending SOP instances ...");
        cond = scu.sendSOPInstances();
        // sendSOPInstances can return good after shouldStopAfterCurrentSOPInstance halted it, so
        // the recorded loss is checked here.
        if (cond.good()) cond = scu.associationLost;
        if (cond.bad()) {
            DCMNET_ERROR("cannot send SOP instance: " << cond.text());
            // The peer already ended the association, so it is closed in the matching mode instead
            // of being released.
            if (cond == DUL_PEERREQUESTEDRELEASE)
                scu.closeAssociation(DCMSCU_PEER_REQUESTED_RELEASE);
            else if (cond == DUL_PEERABORTEDASSOCIATION)
                scu.closeAssociation(DCMSCU_PEER_ABORTED_ASSOCIATION);
            return false;
        }
        // Released before the next pass proposes the contexts of the instances still waiting.
        scu.releaseAssociation();
    }
    outcome.stored = scu.stored;
    outcome.refused = scu.refused;
    return true;
}
