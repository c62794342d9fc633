/*
 * Sends one C-ECHO over an association opened for the Verification SOP class and reports each
 * failing stage through SetErrorJson: bad input, association setup, the echo itself, release or
 * abort, and cleanup. When no stage fails, no error is set.
 */
#include "EchoAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dimse.h>


#include "RequestorAssociation.h"
#include "StatusFailure.h"

namespace {

OFCondition cecho(T_ASC_Association* association, DIC_US& status)
{
    // Post-increment: this message takes the current ID, and the next request on the association
    // gets a different one.
    const DIC_US messageId = association->nextMsgID++;
    DcmDataset* statusDetail = nullptr;
    OFCondition cond = DIMSE_echoUser(association, messageId, DIMSE_BLOCKING, 0, &status,
                                      &statusDetail);
    // Any status detail returned with the response is only discarded.
    delete statusDetail;
    return cond;
}

}  // namespace

void EchoAsyncWorker::Execute(const ExecutionProgress& progress)
{
    const ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    if (!ns::isUsable(input.source)) return SetErrorJson("Source not set");
    if (!ns::isUsable(input.target)) return SetErrorJson("Target not set");

    RequestorAssociation assoc;
    const std::string failure =
        assoc.open(input.source, input.target, UID_VerificationSOPClass,
                   [&](const std::string& stage) { SendInfo(stage, progress, ns::PENDING); });
    if (!failure.empty()) return SetErrorJson(failure);
    // An association that was opened but accepted no presentation context cannot carry the echo.
    if (assoc.acceptedContexts() == 0) return SetErrorJson("No Acceptable Presentation Contexts");

    DIC_US status = STATUS_Success;
    const OFCondition cond = cecho(assoc.association(), status);
    if (cond.good()) {
        const OFCondition released = assoc.release();
        if (released.bad())
            return SetErrorJson(std::string("Association Release Failed: ") + released.text());
        // A completed exchange with a failure status is no verified peer.
        if (status != STATUS_Success)
            SetErrorJson(ns::statusFailure("C-ECHO", status, DU_cechoStatusString));
    } else if (cond == DUL_PEERABORTEDASSOCIATION) {
        // The peer already ended the association, so neither a release nor an abort is sent to it.
        assoc.peerClosed();
        SetErrorJson("C-ECHO failed: the peer aborted the association");
    } else {
        // Any other failure, including a release request from the peer, is answered with an abort
        // before it is reported.
        const OFCondition aborted = assoc.abort();
        if (aborted.bad())
            return SetErrorJson(std::string("Association Abort Failed: ") + aborted.text());
        SetErrorJson(cond == DUL_PEERREQUESTEDRELEASE
                         ? std::string("C-ECHO failed: the peer requested release instead of answering")
                         : std::string("C-ECHO failed: ") + cond.text());
    }

    // Runs after success and after every echo failure whose release or abort went through; the
    // association is destroyed before the network is dropped.
    OFCondition cleanup = assoc.destroy();
    if (cleanup.bad()) return SetErrorJson(cleanup.text());
    cleanup = assoc.dropNetwork();
    if (cleanup.bad()) return SetErrorJson(cleanup.text());
}
