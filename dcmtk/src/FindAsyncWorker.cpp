/*
 * Runs a study-root C-FIND. The request is checked, and its tags become both a query identifier
 * and the list of requested attributes. A DcmSCU subclass then negotiates one presentation context
 * and sends the query. Each pending response is reduced to the requested attributes in a list
 * owned by Execute. The final response's status decides between success and error. When there are
 * matches, the list becomes JSON text in the container.
 */
#include "FindAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <list>

#include "FindResult.h"
#include "QueryKeys.h"
#include "ScuAddress.h"
#include "StatusFailure.h"
#include "TransferSyntaxProposal.h"

namespace {

using Responses = std::list<std::list<ns::DicomElement>>;

// Runs the query; the toolkit hands every C-FIND response to handleFINDResponse on
// this thread, which keeps the requested attributes of each pending one and the
// status of the final one.
class FindScuCallback : public DcmSCU {
public:
    FindScuCallback(std::string charset, std::list<ns::DicomElement> requested,
                    Responses* results)
        : _charset(std::move(charset)), _requested(std::move(requested)), _results(results)
    {
    }

    Uint16 finalStatus() const { return _finalStatus; }

protected:
    OFCondition handleFINDResponse(const T_ASC_PresentationContextID, QRResponse* response,
                                   OFBool& waitForNextResponse) override
    {
        // Pending statuses keep the toolkit reading. The first response that is not pending is the
        // final one: its status is kept and its data set is not collected.
        waitForNextResponse = DICOM_PENDING_STATUS(response->m_status);
        if (!waitForNextResponse) {
            _finalStatus = response->m_status;
            return EC_Normal;
        }
        // A pending response without an identifier adds nothing and is not counted.
        if (!response->m_dataset) return EC_Normal;

        const OFLogger logger = OFLog::getLogger("dcmtk.dcmnet.responses");
        // The logged number is the count collected so far plus this response.
        OFLOG_INFO(logger, "Find Response: " << _results->size() + 1 << " ("
                                             << DU_cfindStatusString(response->m_status) << ")");
        // Printing a whole identifier is costly, so it is done only when debug logging is on.
        if (logger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
            OFOStringStream identifier;
            response->m_dataset->print(identifier);
            OFSTRINGSTREAM_GETOFSTRING(identifier, text)
            OFLOG_DEBUG(logger, "Response Identifiers:" << OFendl << text);
        }
        _results->push_back(
            ns::collectResponseElements(*response->m_dataset, _charset, _requested));
        return EC_Normal;
    }

private:
    const std::string _charset;
    const std::list<ns::DicomElement> _requested;
    Responses* _results;
    // Stays 0 until a final response arrives.
    Uint16 _finalStatus = 0;
};

// A query carries no pixel data: a compressed pixel syntax counts as no preference,
// while Deflated (the whole stream compressed) is proposed first as the toolkit does.
E_TransferSyntax querySyntax(E_TransferSyntax preferred)
{
    // Only implicit little endian, explicit big endian and deflated are kept as given; any other
    // choice, explicit little endian included, becomes EXS_Unknown.
    return preferred == EXS_LittleEndianImplicit || preferred == EXS_BigEndianExplicit ||
                   preferred == EXS_DeflatedLittleEndianExplicit
               ? preferred
               : EXS_Unknown;
}

}  // namespace

void FindAsyncWorker::Execute(const ExecutionProgress&)
{
    const ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    const std::string invalid = ns::queryRetrieveRequestFailure(input);
    if (!invalid.empty()) return SetErrorJson(invalid);

    std::list<ns::DicomElement> elements;
    DcmDataset query;
    std::string failure = ns::buildIdentifier(input.tags, elements, query);
    if (!failure.empty()) return SetErrorJson(failure);

    OFList<OFString> syntaxes;
    ns::prepareTS(querySyntax(ns::transferSyntaxOf(input.netTransferPrefer)), syntaxes);

    Responses results;
    FindScuCallback scu(input.charset, elements, &results);
    // A 16384-byte receive PDU limit and 30-second association and DIMSE timeouts bound each
    // exchange.
    scu.setMaxReceivePDULength(16384);
    scu.setACSETimeout(30);
    scu.setDIMSEBlockingMode(DIMSE_BLOCKING);
    scu.setDIMSETimeout(30);
    ns::addressScu(scu, input.source, input.target);
    scu.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, syntaxes);

    OFCondition cond = scu.initNetwork();
    if (cond.bad()) return SetErrorJson(cond.text());
    cond = scu.negotiateAssociation();
    if (cond.bad()) return SetErrorJson(cond.text());
    const T_ASC_PresentationContextID presID =
        scu.findPresentationContextID(UID_FINDStudyRootQueryRetrieveInformationModel, "");
    // 0 means the peer accepted no context for the study-root model, so the query cannot be sent
    // and the association is aborted.
    if (presID == 0) {
        scu.abortAssociation();
        return SetErrorJson("No Acceptable Presentation Contexts");
    }

    cond = scu.sendFINDRequest(presID, &query, nullptr);
    if (cond.good()) {
        // The exchange completed, so the association is released before its final status is
        // judged; warnings count as success.
        scu.releaseAssociation();
        // A final failure status means the matches are incomplete or wrong.
        if (scu.finalStatus() != STATUS_FIND_Success && !DICOM_WARNING_STATUS(scu.finalStatus()))
            return SetErrorJson(
                ns::statusFailure("C-FIND", scu.finalStatus(), DU_cfindStatusString));
    } else {
        // A peer abort or release request is passed to closeAssociation as the way the peer ended
        // the association; every other error is answered with an abort.
        if (cond == DUL_PEERABORTEDASSOCIATION)
            scu.closeAssociation(DCMSCU_PEER_ABORTED_ASSOCIATION);
        else if (cond == DUL_PEERREQUESTEDRELEASE)
            scu.closeAssociation(DCMSCU_PEER_REQUESTED_RELEASE);
        else
            scu.abortAssociation();
        // Responses collected before the break are counted in the message but not returned.
        return SetErrorJson("C-FIND broken off after " + std::to_string(results.size()) +
                            " responses: " + cond.text());
    }

    // With no matches, the container is left as it was.
    if (!results.empty()) _container = ns::findResultText(results);
}
