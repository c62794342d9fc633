/*
 * Runs one C-GET job on a worker thread: the request is parsed and checked, and its tags become
 * the identifier. One association then carries both the C-GET request and the C-STORE
 * sub-operations that bring the instances back into the storage folder. NanNotifier turns each
 * instance the SCU reports as stored into a pending progress text, so it must be set on the SCU
 * before the request is sent and must live as long as the SCU. Every failure ends the job through
 * SetErrorJson with a text, and success leaves the result untouched.
 */
#include "GetAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/oflog/oflog.h>

#include <list>

#include "CodecRegistration.h"
#include "DcmSCUExt.h"
#include "QueryKeys.h"
#include "RetrieveOutcome.h"
#include "ScuAddress.h"
#include "TransferSyntaxProposal.h"

namespace {

// Hands each stored instance to the job's progress queue as a pending text.
class NanNotifier : public DcmNotifier {
public:
    // Holds only a reference, so the progress object must outlive the notifier; Execute keeps both
    // alive for the whole job.
    explicit NanNotifier(const BaseAsyncWorker::ExecutionProgress& progress) : _progress(progress) {}

    void sendMessage(const OFString& message, const OFString& sopInstanceUid) override
    {
        // The message goes out with the PENDING code and the instance UID as the container's one
        // member, so the caller sees each file as it is written.
        const std::string text = ns::createJsonResponse(
            ns::PENDING, message.c_str(), {{"SOPInstanceUID", sopInstanceUid.c_str()}});
        _progress.Send(text.data(), text.size());
    }

private:
    const BaseAsyncWorker::ExecutionProgress& _progress;
};

}  // namespace

GetAsyncWorker::GetAsyncWorker(std::string request, Napi::Function& callback)
    : BaseAsyncWorker(std::move(request), callback)
{
    ns::registerCodecs();
}

void GetAsyncWorker::Execute(const ExecutionProgress& progress)
{
    ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    const std::string invalid = ns::queryRetrieveRequestFailure(input);
    if (!invalid.empty()) return SetErrorJson(invalid);

    // A relative default, so it resolves against the process's working directory.
    if (input.storagePath.empty()) {
        input.storagePath = "./data";
        SendInfo("storage path not set, defaulting to " + input.storagePath, progress, ns::PENDING);
    }

    const E_TransferSyntax preferred = ns::transferSyntaxOf(input.netTransferPrefer);
    OFLOG_INFO(OFLog::getLogger("dcmtk.dcmnet"),
               "preferred (accepted) network transfer syntax for incoming associations: "
                   << DcmXfer(preferred).getXferName());

    std::list<ns::DicomElement> elements;
    DcmDataset identifier;
    std::string failure = ns::buildIdentifier(input.tags, elements, identifier);
    if (!failure.empty()) return SetErrorJson(failure);

    OFList<OFString> syntaxes;
    ns::prepareTS(preferred, syntaxes);

    NanNotifier notifier(progress);
    DcmSCUExt scu;
    scu.setNotifier(&notifier);
    scu.setMaxReceivePDULength(16384);
    scu.setACSETimeout(30);
    scu.setDIMSEBlockingMode(DIMSE_BLOCKING);
    scu.setDIMSETimeout(0);
    ns::addressScu(scu, input.source, input.target);
    scu.setVerbosePCMode(OFTrue);

    // The instances come back on this association: every storage class is proposed in
    // the SCP role.
    scu.addPresentationContext(UID_GETPatientRootQueryRetrieveInformationModel, syntaxes);
    // Each storage SOP class is offered in the SCP role, which lets the peer open C-STORE
    // sub-operations on this same association; without these contexts the peer could send nothing
    // back.
    for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i)
        scu.addPresentationContext(dcmLongSCUStorageSOPClassUIDs[i], syntaxes, ASC_SC_ROLE_SCP);
    scu.setStorageMode(DCMSCU_STORAGE_DISK);
    scu.setStorageDir(input.storagePath.c_str());

    OFCondition cond = scu.initNetwork();
    if (cond.bad()) return SetErrorJson(cond.text());
    cond = scu.negotiateAssociation();
    if (cond.bad()) return SetErrorJson(std::string("Could not negotiate association: ") + cond.text());
    // An empty transfer syntax matches any; 0 means the peer accepted no context for the
    // patient-root GET model.
    const T_ASC_PresentationContextID presID =
        scu.findPresentationContextID(UID_GETPatientRootQueryRetrieveInformationModel, "");
    if (presID == 0) {
        scu.abortAssociation();
        return SetErrorJson("No adequate Presentation Contexts for sending C-GET");
    }

    RetrieveResponses responses;
    cond = scu.sendCGETRequest(presID, &identifier, &responses.list);
    if (cond.good()) {
        scu.releaseAssociation();
        // The peer's counts and status, and the instances refused here, decide.
        failure = ns::retrieveFailure("C-GET", responses.list, DU_cgetStatusString);
        // The peer may report success even when this side refused instances, so any refusal makes
        // the job fail, e.g. "C-GET failed; 3 instances stored, 1 refused".
        if (failure.empty() && scu.refusedInstances() > 0) failure = "C-GET failed";
        if (!failure.empty())
            SetErrorJson(failure + "; " + std::to_string(scu.storedInstances()) +
                         " instances stored, " + std::to_string(scu.refusedInstances()) +
                         " refused");
    } else if (cond == DUL_PEERREQUESTEDRELEASE) {
        // The peer has already ended the association, so it is closed locally instead of being
        // released or aborted.
        scu.closeAssociation(DCMSCU_PEER_REQUESTED_RELEASE);
        SetErrorJson(std::string("C-Get request failed") + cond.text());
    } else if (cond == DUL_PEERABORTEDASSOCIATION) {
        scu.closeAssociation(DCMSCU_PEER_ABORTED_ASSOCIATION);
        SetErrorJson(std::string("C-Get request failed") + cond.text());
    } else {
        SetErrorJson(std::string("Get SCU Failed: ") + cond.text());
        // Any other failure leaves the association in an unknown state, so it is aborted rather
        // than released.
        scu.abortAssociation();
    }
}
