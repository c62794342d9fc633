/*
 * Runs the server side of associations. The host calls waitForAssociation in a loop. Each call
 * polls the listening network for a second, starts one Handler thread for a waiting connection,
 * and blocks until that handler signals it has taken the connection off the queue, so only one
 * thread accepts at a time. Each handler receives the association and admits it by application
 * context, AE title access and the admitted_ limit. It then negotiates presentation contexts and
 * dispatches echo, find, move, get and store requests until release, abort, failure or stop.
 * Handlers mark themselves ended; cleanChildren joins those, and waitForHandlers raises stop and
 * joins them all.
 */
#include "archive/dcmqrsrv.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmqrdb/dcmqrcbf.h>
#include <dcmtk/dcmqrdb/dcmqrcbg.h>
#include <dcmtk/dcmqrdb/dcmqrcbm.h>
#include <dcmtk/dcmqrdb/dcmqrcnf.h>
#include <dcmtk/ofstd/ofstd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <system_error>
#include <vector>

#include "AssociationAccess.h"
#include "StorageFiles.h"
#include "archive/dcmqrcbs.h"

namespace archive {

// Each handler thread sets this to its own entry; on every other thread it stays null, so the
// connection listener does nothing there.
thread_local DcmQueryRetrieveSCP::Handler* DcmQueryRetrieveSCP::handlerOfThisThread_ = nullptr;

namespace {

// The only application context name that admitAssociation accepts; any other is refused as
// BadAppContext.
const char* const applicationContext = "1.2.840.10008.3.1.1.1";
// The file name given to a store that is refused before receipt; storeCallback then passes it on
// unchanged and nothing is filed.
const char* const nullDevice = "/dev/null";

// Linear search of the toolkit's table of storage SOP classes. It decides both which proposed
// contexts get storage negotiation and which C-STORE classes are refused.
bool isStorageClass(const char* uid)
{
    for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i)
        if (std::strcmp(dcmAllStorageSOPClassUIDs[i], uid) == 0) return true;
    return false;
}

// Most wanted first.
std::vector<const char*> negotiationSyntaxes(E_TransferSyntax preferred)
{
    // The default order puts the host's own byte order first. Example: on a little-endian host
    // with no listed preferred syntax, the list is little-endian explicit, big-endian explicit,
    // little-endian implicit.
    const bool littleEndianHost = gLocalByteOrder == EBO_LittleEndian;
    const char* hostExplicit = littleEndianHost ? UID_LittleEndianExplicitTransferSyntax
                                                : UID_BigEndianExplicitTransferSyntax;
    const char* otherExplicit = littleEndianHost ? UID_BigEndianExplicitTransferSyntax
                                                 : UID_LittleEndianExplicitTransferSyntax;
    switch (preferred) {
    case EXS_LittleEndianImplicit:
        // Implicit little endian alone: a peer that proposes only explicit syntaxes gets no
        // context.
        return {UID_LittleEndianImplicitTransferSyntax};
    case EXS_LittleEndianExplicit:
        return {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                UID_LittleEndianImplicitTransferSyntax};
    case EXS_BigEndianExplicit:
        return {UID_BigEndianExplicitTransferSyntax, UID_LittleEndianExplicitTransferSyntax,
                UID_LittleEndianImplicitTransferSyntax};
    case EXS_JPEGProcess1: case EXS_JPEGProcess2_4: case EXS_JPEGProcess14SV1:
    case EXS_RLELossless: case EXS_DeflatedLittleEndianExplicit: case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy: case EXS_JPEG2000LosslessOnly: case EXS_JPEG2000:
    case EXS_MPEG2MainProfileAtMainLevel: case EXS_MPEG2MainProfileAtHighLevel:
    case EXS_MPEG4HighProfileLevel4_1: case EXS_MPEG4BDcompatibleHighProfileLevel4_1:
    case EXS_MPEG4HighProfileLevel4_2_For2DVideo: case EXS_MPEG4HighProfileLevel4_2_For3DVideo:
    case EXS_MPEG4StereoHighProfileLevel4_2: case EXS_HEVCMainProfileLevel5_1:
    case EXS_HEVCMain10ProfileLevel5_1:
        // An encapsulated or deflated preferred syntax comes first, with the three uncompressed
        // syntaxes as fallbacks.
        return {DcmXfer(preferred).getXferID(), UID_LittleEndianExplicitTransferSyntax,
                UID_BigEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
    default:
        return {hostExplicit, otherExplicit, UID_LittleEndianImplicitTransferSyntax};
    }
}

std::string calledAETitleOf(T_ASC_Association* assoc)
{
    // Starts empty, so the caller gets an empty title if nothing is written into it.
    DIC_AE called = "";
    ASC_getAPTitles(assoc->params, nullptr, 0, called, sizeof called, nullptr, 0);
    return called;
}

// The find, move and get trampolines work the same way: callbackData is the context that the
// matching SCP method passed to the provider together with the callback.
void findCallback(void* callbackData, OFBool cancelled, T_DIMSE_C_FindRQ* request,
                  DcmDataset* requestIdentifiers, int responseCount, T_DIMSE_C_FindRSP* response,
                  DcmDataset** responseIdentifiers, DcmDataset** stDetail)
{
    static_cast<DcmQueryRetrieveFindContext*>(callbackData)
        ->callbackHandler(cancelled, request, requestIdentifiers, responseCount, response,
                          responseIdentifiers, stDetail);
}

void moveCallback(void* callbackData, OFBool cancelled, T_DIMSE_C_MoveRQ* request,
                  DcmDataset* requestIdentifiers, int responseCount, T_DIMSE_C_MoveRSP* response,
                  DcmDataset** stDetail, DcmDataset** responseIdentifiers)
{
    static_cast<DcmQueryRetrieveMoveContext*>(callbackData)
        ->callbackHandler(cancelled, request, requestIdentifiers, responseCount, response,
                          stDetail, responseIdentifiers);
}

void getCallback(void* callbackData, OFBool cancelled, T_DIMSE_C_GetRQ* request,
                 DcmDataset* requestIdentifiers, int responseCount, T_DIMSE_C_GetRSP* response,
                 DcmDataset** stDetail, DcmDataset** responseIdentifiers)
{
    static_cast<DcmQueryRetrieveGetContext*>(callbackData)
        ->callbackHandler(cancelled, request, requestIdentifiers, responseCount, response,
                          stDetail, responseIdentifiers);
}

// Files the instance at <storage area>/<Study Instance UID>/<SOP Instance UID>; both
// UIDs come from the peer and become names only when they are valid UIDs. A data set
// that does not match its request is left to the handler, which answers it as such.
void storeCallback(void* callbackData, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req,
                   char* /*imageFileName*/, DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp,
                   DcmDataset** stDetail)
{
    // Earlier progress calls return at once, as callbackHandler would for them.
    if (progress->state != DIMSE_StoreEnd) return;
    auto* context = static_cast<DcmQueryRetrieveStoreContext*>(callbackData);
    // The name chosen by makeNewStoreFileName only tells whether the store was refused before
    // receipt; an accepted file goes to the UID path instead. A store refused early, or with a
    // mismatched data set, passes the null device on, and callbackHandler answers it.
    OFString path = nullDevice;
    if (std::strcmp(context->getFileName(), nullDevice) != 0 && imageDataSet && *imageDataSet &&
        context->matchesRequest(req, *imageDataSet)) {
        OFString study, sop;
        (*imageDataSet)->findAndGetOFString(DCM_StudyInstanceUID, study);
        (*imageDataSet)->findAndGetOFString(DCM_SOPInstanceUID, sop);
        OFString folder;
        OFStandard::combineDirAndFilename(folder, context->storageArea, study, OFTrue);
        // An empty study UID passes this check, but the SOP instance UID must be valid. An invalid
        // UID refuses the store before any folder is made.
        const bool namesValid =
            (study.empty() || ns::isValidUid(study.c_str())) && ns::isValidUid(sop.c_str());
        if (!namesValid || ns::ensureFolder(folder, context->storageArea).bad()) {
            std::fprintf(stderr, "failed to create directory %s\n", folder.c_str());
            std::fflush(stderr);
            // callbackHandler is not called on this path, so the refusal is written into both the
            // response and the context here.
            rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
            context->setStatus(STATUS_STORE_Refused_OutOfResources);
            *stDetail = nullptr;
            return;
        }
        OFStandard::combineDirAndFilename(path, folder, sop, OFTrue);
    }
    // The cast only matches the callback's signature; path stays alive for the whole call.
    context->callbackHandler(progress, req, const_cast<char*>(path.c_str()), imageDataSet, rsp,
                             stDetail);
}

}  // namespace

DcmQueryRetrieveSCP::DcmQueryRetrieveSCP(const DcmQueryRetriveConfigExt& config,
                                         const DcmQueryRetrieveOptions& options,
                                         const DcmQueryRetrieveDatabaseHandleFactory& factory,
                                         const DcmAssociationConfiguration& associationConfiguration,
                                         StopSignal& stop, ServerConnections& incoming)
    : config_(&config), factory_(factory), options_(options),
      associationConfiguration_(associationConfiguration), stop_(stop)
{
    // Only handlers make connections on this layer, each on its own thread.
    incoming.onEachConnection([] {
        // The listener runs on the thread that made the connection. On a handler thread it ends
        // the loop's wait as soon as the connection is taken, before the association request is
        // read.
        if (handlerOfThisThread_ != nullptr) handlerOfThisThread_->acceptOver();
    });
}

// Also raises the shared stop signal, so handlers still serving associations end them before the
// joins can return.
DcmQueryRetrieveSCP::~DcmQueryRetrieveSCP() { waitForHandlers(); }

void DcmQueryRetrieveSCP::setDatabaseFlags(OFBool checkFind, OFBool checkMove)
{
    dbCheckFindIdentifier_ = checkFind;
    dbCheckMoveIdentifier_ = checkMove;
}

void DcmQueryRetrieveSCP::cleanChildren()
{
    // Only handlers that set ended are joined. Since ended is the last thing a handler thread
    // does, these joins return promptly.
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if ((*it)->ended) {
            (*it)->thread.join();
            it = handlers_.erase(it);
        } else {
            ++it;
        }
    }
}

void DcmQueryRetrieveSCP::waitForHandlers()
{
    // Raised first, so that handlers idle between messages, and stores waiting for a turn, give up
    // instead of holding up the joins.
    stop_.raise();
    for (auto& handler : handlers_)
        if (handler->thread.joinable()) handler->thread.join();
    handlers_.clear();
}

OFCondition DcmQueryRetrieveSCP::waitForAssociation(T_ASC_Network* network)
{
    cleanChildren();
    // Returned on every later call once a peer has negotiated the shutdown class.
    if (shutdownRequested_) return ASC_SHUTDOWNAPPLICATION;
    // Peers still setting up keep their threads for a bounded time; past this many,
    // connections wait in the listen queue.
    if (static_cast<int>(handlers_.size()) >= 2 * options_.maxAssociations_) {
        // Example: maxAssociations_ of 4 allows 8 handlers in the table, where ended ones count
        // until cleanChildren removes them at the top of the next call. At 8, the call sleeps 100
        // ms and returns without accepting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return EC_Normal;
    }
    // Short even while no handler is live, so that a host that exits is not kept waiting.
    if (!ASC_associationWaiting(network, 1)) return EC_Normal;

    // The handler accepts the connection and reads its association request itself, so
    // that a slow peer holds no one else; the next wait begins once this handler, and
    // no other, has taken the connection off the queue or found none there. No two
    // threads ever accept at once: one of them would be left waiting on the socket.
    auto handler = std::make_unique<Handler>();
    // The thread gets a raw pointer because the unique_ptr moves into the table; the Handler
    // object keeps its address.
    Handler* entry = handler.get();
    std::future<void> acceptOver = entry->accepted.get_future();
    try {
        handler->thread = std::thread([this, network, entry] {
            // Lets the connection listener on this thread find its handler.
            handlerOfThisThread_ = entry;
            try {
                serveConnection(network, *entry);
            } catch (...) {
                // Nothing may leave a handler thread; serveConnection has logged it.
            }
            // Signals acceptance even when serveConnection threw before it could. A second call is
            // ignored, so this does nothing after the normal signal.
            entry->acceptOver();
            // Set last, so cleanChildren only joins a thread that is about to finish.
            entry->ended = true;
        });
    } catch (const std::system_error& e) {
        // The handler is discarded without ever being added to the table, and the connection stays
        // in the listen queue for a later call.
        DCMQRDB_ERROR("Cannot create association sub-process: " << e.what());
        return EC_Normal;
    }
    handlers_.push_back(std::move(handler));
    // Blocks the loop until this handler has taken the connection or found none, so no two threads
    // accept at once.
    acceptOver.wait();
    return EC_Normal;
}

void DcmQueryRetrieveSCP::Handler::acceptOver()
{
    // A promise can be set only once. The flag lets the listener, serveConnection and the end of
    // the thread each call this, in any order.
    if (acceptSignalled) return;
    acceptSignalled = true;
    accepted.set_value();
}

void DcmQueryRetrieveSCP::serveConnection(T_ASC_Network* network, Handler& handler)
{
    T_ASC_Association* assoc = nullptr;
    OFString dump;
    // Takes the connection that the loop saw waiting, never waits for another: the
    // loop alone waits on the listening socket, in slices that a stop ends.
    OFCondition cond = ASC_receiveAssociation(network, &assoc, options_.maxPDU_, nullptr, nullptr,
                                              OFFalse, DUL_NOBLOCK, 0);
    handler.acceptOver();  // also when no connection was made
    if (cond == DUL_NOASSOCIATIONREQUEST) {
        DCMQRDB_DEBUG("No connection waiting any more");
    } else if (cond.bad()) {
        DCMQRDB_INFO("Failed to receive association: " << DimseCondition::dump(dump, cond));
    } else if (stop_.raised()) {
        DCMQRDB_INFO("Closing Association: " << ServerStop::stopped.text());
    } else {
        // admitAssociation counted this association in admitted_; lowering the count once service
        // ends frees its slot.
        if (admitAssociation(&assoc)) {
            handleAssociation(assoc, options_.correctUIDPadding_);
            --admitted_;
            return;
        }
        // Refused: gone already.
        if (assoc == nullptr) return;
    }

    // An association that no handler owns.
    if (assoc != nullptr) {
        // Reached after a failed receive, a stop, or a failed negotiation or acknowledgement; in
        // each case the association still exists.
        cond = ASC_dropAssociation(assoc);
        if (cond.bad()) DCMQRDB_ERROR("Cannot Drop Association: " << DimseCondition::dump(dump, cond));
    }
    cond = ASC_destroyAssociation(&assoc);
    if (cond.bad()) DCMQRDB_ERROR("Cannot Destroy Association: " << DimseCondition::dump(dump, cond));
}

bool DcmQueryRetrieveSCP::admitAssociation(T_ASC_Association** assocRef)
{
    T_ASC_Association* assoc = *assocRef;
    OFString dump;
    DCMQRDB_INFO("Association Received (" << assoc->params->DULparams.callingPresentationAddress
                                          << ":" << assoc->params->DULparams.callingAPTitle
                                          << " -> " << assoc->params->DULparams.calledAPTitle
                                          << ")");
    DCMQRDB_DEBUG("Parameters:" << OFendl
                                << ASC_dumpParameters(dump, assoc->params, ASC_ASSOC_RQ));

    // Starts empty, so the log line has defined text if the name cannot be read.
    char context[1024] = "";
    if (ASC_getApplicationContextName(assoc->params, context, sizeof context).bad() ||
        std::strcmp(context, applicationContext) != 0) {
        DCMQRDB_INFO("Bad AppContextName: " << context);
        refuseAssociation(assocRef, CTN_BadAppContext);
        return false;
    }
    // Access depends on the called title, the calling title and the peer's address together.
    if (!config_->peerInAETitle(assoc->params->DULparams.calledAPTitle,
                                assoc->params->DULparams.callingAPTitle,
                                assoc->params->DULparams.callingPresentationAddress)) {
        DCMQRDB_DEBUG("Peer " << assoc->params->DULparams.callingPresentationAddress << ":"
                              << assoc->params->DULparams.callingAPTitle
                              << " is not not permitted to access "
                              << assoc->params->DULparams.calledAPTitle
                              << " (see configuration file)");
        refuseAssociation(assocRef, CTN_BadAEService);
        return false;
    }
    // The slot is taken before negotiation, so concurrent handlers cannot both pass the limit.
    // Example: with maxAssociations_ of 2 and two associations being served, a third raises the
    // count to 3, undoes it and is refused as TooManyAssociations.
    if (++admitted_ > options_.maxAssociations_) {
        --admitted_;
        refuseAssociation(assocRef, CTN_TooManyAssociations);
        return false;
    }
    OFCondition cond = negotiateAssociation(assoc);
    // Negotiation accepted the private shutdown class, then refused and destroyed the association.
    if (cond == ASC_SHUTDOWNAPPLICATION) {
        // The refusal inside negotiation has destroyed the association already.
        *assocRef = nullptr;
        shutdownRequested_ = true;
        // Ends every handler's association and makes the next waitForAssociation return the
        // shutdown condition.
        stop_.raise();
    } else if (cond.good()) {
        cond = ASC_acknowledgeAssociation(assoc);
        if (cond.bad()) {
            // A failed acknowledgement leaves the association to serveConnection, which drops and
            // destroys it.
            DCMQRDB_ERROR(DimseCondition::dump(dump, cond));
        } else {
            DCMQRDB_INFO("Association Acknowledged (Max Send PDV: " << assoc->sendPDVLength << ")");
            if (ASC_countAcceptedPresentationContexts(assoc->params) == 0)
                DCMQRDB_INFO("    (but no valid presentation contexts)");
            DCMQRDB_DEBUG(ASC_dumpParameters(dump, assoc->params, ASC_ASSOC_AC));
            return true;
        }
    }
    // Every path that does not return true gives back the slot taken above, including shutdown and
    // failed negotiation or acknowledgement.
    --admitted_;
    return false;
}

OFCondition DcmQueryRetrieveSCP::refuseAssociation(T_ASC_Association** assoc,
                                                   CTN_RefuseReason reason)
{
    static const char* const names[] = {"TooManyAssociations", "CannotFork", "BadAppContext",
                                        "BadAEPeer", "BadAEService", "NoReason"};
    DCMQRDB_INFO("Refusing Association (" << (reason <= CTN_NoReason ? names[reason] : "???")
                                          << ")");
    T_ASC_RejectParameters rej;
    switch (reason) {
    case CTN_TooManyAssociations:
        // Too many associations and a bad application context are marked transient, so the peer
        // may try again; the other reasons are permanent.
        rej = {ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
               ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED};
        break;
    case CTN_CannotFork:
        rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
               ASC_REASON_SP_PRES_TEMPORARYCONGESTION};
        break;
    case CTN_BadAppContext:
        rej = {ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEUSER,
               ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED};
        break;
    case CTN_BadAEPeer:
        rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
               ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED};
        break;
    case CTN_BadAEService:
        rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
               ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED};
        break;
    default:
        rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON};
        break;
    }
    OFString dump;
    // Reject, drop and destroy each run whatever the earlier ones returned, and their failures are
    // only logged. Destroying through the caller's pointer is what lets serveConnection see that
    // nothing is left to drop.
    OFCondition cond = ASC_rejectAssociation(*assoc, &rej);
    if (cond.bad()) DCMQRDB_ERROR("Association Reject Failed: " << DimseCondition::dump(dump, cond));
    cond = ASC_dropAssociation(*assoc);
    if (cond.bad()) DCMQRDB_ERROR("Cannot Drop Association: " << DimseCondition::dump(dump, cond));
    cond = ASC_destroyAssociation(assoc);
    if (cond.bad()) DCMQRDB_ERROR("Cannot Destroy Association: " << DimseCondition::dump(dump, cond));
    // Only the destroy result is returned.
    return cond;
}

void DcmQueryRetrieveSCP::refuseAnyStorageContexts(T_ASC_Association* assoc)
{
    for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i) {
        T_ASC_PresentationContextID id;
        // Looped because one storage class may be accepted in several contexts. Each refusal
        // leaves the next one for the following search, until none is found.
        while ((id = ASC_findAcceptedPresentationContextID(assoc, dcmAllStorageSOPClassUIDs[i])) != 0)
            ASC_refusePresentationContext(assoc->params, id, ASC_P_USERREJECTION);
    }
}

OFCondition DcmQueryRetrieveSCP::negotiateAssociation(T_ASC_Association* assoc)
{
    // Read up front so the writable-area check below uses the title the peer called.
    const std::string calledAETitle = calledAETitleOf(assoc);
    // Used both for the storage contexts below and for the listed services.
    std::vector<const char*> syntaxes = negotiationSyntaxes(options_.networkTransferSyntax_);

    // Verification is always offered; the query/retrieve models follow the options, and GET only
    // when it is not disabled.
    std::vector<const char*> services = {UID_VerificationSOPClass};
    if (options_.supportPatientRoot_) {
        services.push_back(UID_FINDPatientRootQueryRetrieveInformationModel);
        services.push_back(UID_MOVEPatientRootQueryRetrieveInformationModel);
        if (!options_.disableGetSupport_)
            services.push_back(UID_GETPatientRootQueryRetrieveInformationModel);
    }
    if (options_.supportPatientStudyOnly_) {
        services.push_back(UID_RETIRED_FINDPatientStudyOnlyQueryRetrieveInformationModel);
        services.push_back(UID_RETIRED_MOVEPatientStudyOnlyQueryRetrieveInformationModel);
        if (!options_.disableGetSupport_)
            services.push_back(UID_RETIRED_GETPatientStudyOnlyQueryRetrieveInformationModel);
    }
    if (options_.supportStudyRoot_) {
        services.push_back(UID_FINDStudyRootQueryRetrieveInformationModel);
        services.push_back(UID_MOVEStudyRootQueryRetrieveInformationModel);
        if (!options_.disableGetSupport_)
            services.push_back(UID_GETStudyRootQueryRetrieveInformationModel);
    }
    // Offered only when allowed; accepting it later turns the whole association into a shutdown
    // request.
    if (options_.allowShutdown_) services.push_back(UID_PrivateShutdownSOPClass);

    // Storage contexts: the most wanted listed syntax that the requestor proposed, with
    // the role it proposed (a C-GET requestor proposes the SCP role).
    OFString dump;
    const int count = ASC_countPresentationContexts(assoc->params);
    for (int i = 0; i < count; ++i) {
        T_ASC_PresentationContext pc;
        ASC_getPresentationContext(assoc->params, i, &pc);
        if (!isStorageClass(pc.abstractSyntax)) continue;
        // Walks the syntaxes from least to most wanted and accepts each one the peer proposed. A
        // later acceptance replaces an earlier one on the same context, so the most wanted match
        // is what remains.
        for (auto ts = syntaxes.rbegin(); ts != syntaxes.rend(); ++ts) {
            for (int j = 0; j < pc.transferSyntaxCount; ++j) {
                if (std::strcmp(pc.proposedTransferSyntaxes[j], *ts) != 0) continue;
                const OFCondition cond = ASC_acceptPresentationContext(
                    assoc->params, pc.presentationContextID, *ts, pc.proposedRole);
                // An acceptance failure ends negotiation, and the association is then dropped
                // without acknowledgement.
                if (cond.bad()) return cond;
            }
        }
    }

    // Also the result returned to admitAssociation. A failure here is only logged at this point,
    // and the shutdown and storage checks below still run.
    const OFCondition cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
        assoc->params, services.data(), static_cast<int>(services.size()), syntaxes.data(),
        static_cast<int>(syntaxes.size()));
    if (cond.bad())
        DCMQRDB_ERROR("Cannot accept presentation contexts: " << DimseCondition::dump(dump, cond));

    // Found only when the option offered the class and the peer proposed it. The refusal destroys
    // the association through the local copy, so the caller must not use it again.
    if (ASC_findAcceptedPresentationContextID(assoc, UID_PrivateShutdownSOPClass) != 0) {
        DCMQRDB_INFO("Shutting down server ... (negotiated private \"shut down\" SOP class)");
        refuseAssociation(&assoc, CTN_NoReason);
        return ASC_SHUTDOWNAPPLICATION;
    }
    // When the called title has no writable storage area, every storage context is refused and the
    // query and retrieve contexts are kept.
    if (!config_->writableStorageArea(calledAETitle.c_str())) refuseAnyStorageContexts(assoc);

    static const char* const movesAndFinds[][2] = {
        {UID_MOVEPatientRootQueryRetrieveInformationModel, UID_FINDPatientRootQueryRetrieveInformationModel},
        {UID_MOVEStudyRootQueryRetrieveInformationModel, UID_FINDStudyRootQueryRetrieveInformationModel},
        {UID_RETIRED_MOVEPatientStudyOnlyQueryRetrieveInformationModel,
         UID_RETIRED_FINDPatientStudyOnlyQueryRetrieveInformationModel},
    };
    // Only logged: a MOVE context without the FIND context of the same model is still accepted.
    for (const auto& pair : movesAndFinds)
        if (ASC_findAcceptedPresentationContextID(assoc, pair[0]) != 0 &&
            ASC_findAcceptedPresentationContextID(assoc, pair[1]) == 0)
            DCMQRDB_ERROR("Move Presentation Context but no Find (accepting for now)");
    return cond;
}

OFCondition DcmQueryRetrieveSCP::handleAssociation(T_ASC_Association* assoc,
                                                   OFBool correctUIDPadding)
{
    OFString dump;
    OFCondition cond;
    try {
        // Exceptions from any service become a failure, so the association is still aborted,
        // dropped and destroyed below.
        cond = dispatch(assoc, correctUIDPadding);
    } catch (const std::exception& e) {
        DCMQRDB_ERROR("association handler failed: " << e.what());
        cond = EC_IllegalCall;
    } catch (...) {
        DCMQRDB_ERROR("association handler failed");
        cond = EC_IllegalCall;
    }

    // A release from the peer is acknowledged, then the server waits up to 180 seconds for the
    // peer to close.
    if (cond == DUL_PEERREQUESTEDRELEASE) {
        DCMQRDB_INFO("Association Release");
        ASC_acknowledgeRelease(assoc);
        ASC_dropSCPAssociation(assoc, 180);
    } else if (cond == DUL_PEERABORTEDASSOCIATION) {
        DCMQRDB_INFO("Association Aborted");
    } else if (cond == ServerStop::stopped) {
        // An A-ABORT would wait for the idle peer to close (up to the ACSE timeout):
        // closing the connection ends the association at once.
        DCMQRDB_INFO("Closing Association: " << cond.text());
    } else {
        DCMQRDB_ERROR("DIMSE Failure (aborting association): " << DimseCondition::dump(dump, cond));
        ASC_abortAssociation(assoc);
    }
    // Drop and destroy run on every outcome, which ends this handler's ownership of the
    // association.
    cond = ASC_dropAssociation(assoc);
    if (cond.bad()) DCMQRDB_ERROR("Cannot Drop Association: " << DimseCondition::dump(dump, cond));
    cond = ASC_destroyAssociation(&assoc);
    if (cond.bad()) DCMQRDB_ERROR("Cannot Destroy Association: " << DimseCondition::dump(dump, cond));
    return cond;
}

OFCondition DcmQueryRetrieveSCP::dispatch(T_ASC_Association* assoc, OFBool correctUIDPadding)
{
    OFCondition cond = EC_Normal;
    // One database handle per association, chosen by the calling and called titles and released
    // when dispatch returns.
    std::unique_ptr<DcmQueryRetrieveDatabaseHandle> dbHandle(factory_.createDBHandle(
        assoc->params->DULparams.callingAPTitle, assoc->params->DULparams.calledAPTitle, cond));
    if (cond.bad() || !dbHandle) {
        DCMQRDB_ERROR("dispatch: cannot create DB Handle");
        // A factory that returns null without an error still fails the association, as an illegal
        // call.
        return cond.bad() ? cond : EC_IllegalCall;
    }
    dbHandle->setIdentifierChecking(dbCheckFindIdentifier_, dbCheckMoveIdentifier_);

    // Runs until a service, the receive or the stop check yields a bad condition; that condition
    // tells handleAssociation how to close.
    while (cond.good()) {
        T_ASC_PresentationContextID presID = 0;
        T_DIMSE_Message msg;
        // Between messages the wait is sliced, so that a server that shuts down does
        // not wait for an idle peer; once a message has begun, a stall anywhere in it
        // meets the DIMSE timeout.
        if (!ns::hasUnreadPdvs(assoc) && !ASC_dataWaiting(assoc, 1)) {
            // Each idle poll lasts one second. It either ends the loop with the stop condition or
            // polls again.
            cond = stop_.raised() ? ServerStop::stopped : EC_Normal;
            continue;
        }
        cond = DIMSE_receiveCommand(assoc, options_.blockMode_, options_.dimse_timeout_, &presID,
                                    &msg, nullptr);
        // Release and abort requests from the peer arrive here as bad conditions.
        if (cond.bad()) break;
        switch (msg.CommandField) {
        case DIMSE_C_STORE_RQ:
            cond = storeSCP(assoc, &msg.msg.CStoreRQ, presID, *dbHandle, correctUIDPadding);
            break;
        case DIMSE_C_GET_RQ:
            cond = getSCP(assoc, &msg.msg.CGetRQ, presID, *dbHandle);
            break;
        case DIMSE_C_FIND_RQ:
            cond = findSCP(assoc, &msg.msg.CFindRQ, presID, *dbHandle);
            break;
        case DIMSE_C_MOVE_RQ:
            cond = moveSCP(assoc, &msg.msg.CMoveRQ, presID, *dbHandle);
            break;
        case DIMSE_C_ECHO_RQ:
            cond = echoSCP(assoc, &msg.msg.CEchoRQ, presID);
            break;
        case DIMSE_C_CANCEL_RQ:
            // A cancel that arrives between messages has no operation to act on, so the loop goes
            // on.
            DCMQRDB_INFO("dispatch: late C-CANCEL-RQ, ignoring");
            break;
        default:
            // An unknown command ends the loop, and handleAssociation aborts the association.
            cond = DIMSE_BADCOMMANDTYPE;
            DCMQRDB_ERROR("Cannot handle command: 0x" << STD_NAMESPACE hex
                                                       << OFstatic_cast(unsigned, msg.CommandField));
            break;
        }
    }
    return cond;
}

OFCondition DcmQueryRetrieveSCP::echoSCP(T_ASC_Association* assoc, T_DIMSE_C_EchoRQ* req,
                                         T_ASC_PresentationContextID presId)
{
    DCMQRDB_INFO("Received Echo SCP RQ: MsgID " << req->MessageID);
    // Always answers Success.
    const OFCondition cond = DIMSE_sendEchoResponse(assoc, presId, req, STATUS_Success, nullptr);
    OFString dump;
    if (cond.bad()) DCMQRDB_ERROR("echoSCP: Echo Response Failed: " << DimseCondition::dump(dump, cond));
    return cond;
}

OFCondition DcmQueryRetrieveSCP::findSCP(T_ASC_Association* assoc, T_DIMSE_C_FindRQ* request,
                                         T_ASC_PresentationContextID presID,
                                         DcmQueryRetrieveDatabaseHandle& dbHandle)
{
    // The context starts at Pending and is driven through findCallback by the provider.
    DcmQueryRetrieveFindContext context(dbHandle, options_, STATUS_Pending,
                                        config_->getCharacterSetOptions());
    // Our AE title is the title the peer called in this association.
    context.setOurAETitle(calledAETitleOf(assoc).c_str());
    OFString dump;
    DCMQRDB_INFO("Received Find SCP:" << OFendl << DIMSE_dumpMessage(dump, *request, DIMSE_INCOMING));
    const OFCondition cond = DIMSE_findProvider(assoc, presID, request, findCallback, &context,
                                                options_.blockMode_, options_.dimse_timeout_);
    if (cond.bad()) DCMQRDB_ERROR("Find SCP Failed: " << DimseCondition::dump(dump, cond));
    return cond;
}

OFCondition DcmQueryRetrieveSCP::moveSCP(T_ASC_Association* assoc, T_DIMSE_C_MoveRQ* request,
                                         T_ASC_PresentationContextID presID,
                                         DcmQueryRetrieveDatabaseHandle& dbHandle)
{
    DcmQueryRetrieveMoveContext context(dbHandle, options_, associationConfiguration_, config_,
                                        STATUS_Pending, assoc, request->MessageID,
                                        request->Priority);
    context.setOurAETitle(calledAETitleOf(assoc).c_str());
    OFString dump;
    DCMQRDB_INFO("Received Move SCP:" << OFendl << DIMSE_dumpMessage(dump, *request, DIMSE_INCOMING));
    // The toolkit's move context looks the destination up in the base class's table;
    // asking here as well logs an unknown destination as this server's own warning.
    const char* host = nullptr;
    int port = 0;
    config_->peerForAETitle(request->MoveDestination, &host, &port);
    const OFCondition cond = DIMSE_moveProvider(assoc, presID, request, moveCallback, &context,
                                                options_.blockMode_, options_.dimse_timeout_);
    if (cond.bad()) DCMQRDB_ERROR("Move SCP Failed: " << DimseCondition::dump(dump, cond));
    return cond;
}

OFCondition DcmQueryRetrieveSCP::getSCP(T_ASC_Association* assoc, T_DIMSE_C_GetRQ* request,
                                        T_ASC_PresentationContextID presID,
                                        DcmQueryRetrieveDatabaseHandle& dbHandle)
{
    // Unlike the find and move contexts, the get context receives the presentation context ID,
    // because C-GET sends its instances back over this same association.
    DcmQueryRetrieveGetContext context(dbHandle, options_, STATUS_Pending, assoc,
                                       request->MessageID, request->Priority, presID);
    context.setOurAETitle(calledAETitleOf(assoc).c_str());
    OFString dump;
    DCMQRDB_INFO("Received Get SCP:" << OFendl << DIMSE_dumpMessage(dump, *request, DIMSE_INCOMING));
    const OFCondition cond = DIMSE_getProvider(assoc, presID, request, getCallback, &context,
                                               options_.blockMode_, options_.dimse_timeout_);
    if (cond.bad()) DCMQRDB_ERROR("Get SCP Failed: " << DimseCondition::dump(dump, cond));
    return cond;
}

OFCondition DcmQueryRetrieveSCP::storeSCP(T_ASC_Association* assoc, T_DIMSE_C_StoreRQ* req,
                                          T_ASC_PresentationContextID presId,
                                          DcmQueryRetrieveDatabaseHandle& dbHandle,
                                          OFBool correctUIDPadding)
{
    // Lives across the provider call. Its data set is the one the provider fills and the one the
    // store context writes.
    DcmFileFormat file;
    DcmQueryRetrieveStoreContext context(dbHandle, options_, STATUS_Success, &file,
                                         correctUIDPadding, stop_);
    char imageFileName[1025] = "";
    OFString dump;
    DCMQRDB_INFO("Received Store SCP:" << OFendl << DIMSE_dumpMessage(dump, *req, DIMSE_INCOMING));

    // A class outside the storage table is refused before receipt. The data set is still received
    // and answered with that status, and the null-device name keeps storeCallback from filing it.
    if (!isStorageClass(req->AffectedSOPClassUID)) {
        context.setStatus(STATUS_STORE_Refused_SOPClassNotSupported);
        OFStandard::strlcpy(imageFileName, nullDevice, sizeof imageFileName);
    } else if (dbHandle.makeNewStoreFileName(req->AffectedSOPClassUID, req->AffectedSOPInstanceUID,
                                             imageFileName, sizeof imageFileName).bad()) {
        DCMQRDB_ERROR("storeSCP: Database: makeNewStoreFileName Failed");
        context.setStatus(STATUS_STORE_Refused_OutOfResources);
        OFStandard::strlcpy(imageFileName, nullDevice, sizeof imageFileName);
    }
    context.setFileName(imageFileName);
    // The storage area configured under "any" is used whatever title was called.
    context.storageArea = config_->getStorageArea("any");

    if (assoc && assoc->params) {
        const char* calling = assoc->params->DULparams.callingAPTitle;
        // Records the calling title in the meta header of the file that will be written.
        file.getMetaInfo()->putAndInsertString(DCM_SourceApplicationEntityTitle, calling);
    }

    DcmDataset* dataset = file.getDataset();
    const OFCondition cond = DIMSE_storeProvider(assoc, presId, req, nullptr, options_.useMetaheader_,
                                                 &dataset, storeCallback, &context,
                                                 options_.blockMode_, options_.dimse_timeout_);
    if (cond.bad()) DCMQRDB_ERROR("Store SCP Failed: " << DimseCondition::dump(dump, cond));
    // Pruning follows every unsuccessful store, including one refused before receipt.
    if (cond.bad() || context.getStatus() != STATUS_Success) dbHandle.pruneInvalidRecords();
    return cond;
}

}  // namespace archive
