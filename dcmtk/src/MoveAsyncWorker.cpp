/*
 * Runs one study-root C-MOVE job: the request is parsed and checked, its tags become the
 * identifier, and the request goes over a freshly negotiated association. The instances travel on
 * separate associations that the peer opens to the destination. This job therefore only judges the
 * peer's responses. Failures end the job through SetErrorJson.
 */
#include "MoveAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>

#include <list>

#include "QueryKeys.h"
#include "RetrieveOutcome.h"
#include "ScuAddress.h"
#include "TransferSyntaxProposal.h"

void MoveAsyncWorker::Execute(const ExecutionProgress&)
{
    ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    const std::string invalid = ns::queryRetrieveRequestFailure(input);
    if (!invalid.empty()) return SetErrorJson(invalid);
    // Without a destination the instances come back to the caller's own AE title.
    if (input.destination.empty()) input.destination = input.source.aet;

    std::list<ns::DicomElement> elements;
    DcmDataset identifier;
    std::string failure = ns::buildIdentifier(input.tags, elements, identifier);
    if (!failure.empty()) return SetErrorJson(failure);

    OFList<OFString> syntaxes;
    ns::prepareTS(ns::transferSyntaxOf(input.netTransferPrefer), syntaxes);

    DcmSCU scu;
    scu.setMaxReceivePDULength(16384);
    scu.setACSETimeout(60);
    scu.setDIMSEBlockingMode(DIMSE_BLOCKING);
    scu.setDIMSETimeout(60);
    ns::addressScu(scu, input.source, input.target);
    scu.addPresentationContext(UID_MOVEStudyRootQueryRetrieveInformationModel, syntaxes);

    if (scu.initNetwork().bad()) return SetErrorJson("network initialization failed");
    if (scu.negotiateAssociation().bad()) return SetErrorJson("association negotiation failed");
    const T_ASC_PresentationContextID presID =
        scu.findPresentationContextID(UID_MOVEStudyRootQueryRetrieveInformationModel, "");
    if (presID == 0) {
        scu.abortAssociation();
        return SetErrorJson("No adequate Presentation Contexts for sending C-MOVE");
    }

    RetrieveResponses responses;
    if (scu.sendMOVERequest(presID, input.destination.c_str(), &identifier, &responses.list).bad()) {
        // A failed send leaves the association unusable, so it is aborted rather than released.
        scu.abortAssociation();
        return SetErrorJson("sending move request failed");
    }
    // The association is released before the responses are judged, so the peer is freed even when
    // the outcome is a failure.
    scu.releaseAssociation();
    // An unknown destination or failed sub-operations mean the instances did not all
    // arrive.
    failure = ns::retrieveFailure("C-MOVE", responses.list, DU_cmoveStatusString);
    if (!failure.empty()) SetErrorJson(failure);
}
