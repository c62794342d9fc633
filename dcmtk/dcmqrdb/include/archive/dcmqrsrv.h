#pragma once

// The Storage and Query/Retrieve server: admits associations by calling AE title,
// negotiates them and serves each admitted one on a thread of its own (at most
// maxAssociations_ at once). libdcmqrdb exports a class of the same name, hence the
// namespace.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcasccfg.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmqrdb/dcmqrdba.h>
#include <dcmtk/dcmqrdb/dcmqropt.h>

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "ServerConnections.h"
#include "ServerStop.h"
#include "StopSignal.h"
#include "dcmsqlhdl_config.h"

namespace archive {

// Why an association is refused (the toolkit's values, in its order).
enum CTN_RefuseReason {
    CTN_TooManyAssociations,
    CTN_CannotFork,
    CTN_BadAppContext,
    CTN_BadAEPeer,
    CTN_BadAEService,
    CTN_NoReason
};

class DcmQueryRetrieveSCP {
public:
    // All six must outlive the server, which waits for its handlers when destroyed.
    // stop is this server's own: handlers end their associations, and stores their
    // waits, once it is raised, which a peer's shutdown request does too. incoming is
    // the transport layer of the network that waitForAssociation is given.
    DcmQueryRetrieveSCP(const DcmQueryRetriveConfigExt& config,
                        const DcmQueryRetrieveOptions& options,
                        const DcmQueryRetrieveDatabaseHandleFactory& factory,
                        const DcmAssociationConfiguration& associationConfiguration,
                        StopSignal& stop, ServerConnections& incoming);
    virtual ~DcmQueryRetrieveSCP();
    DcmQueryRetrieveSCP(const DcmQueryRetrieveSCP&) = delete;
    DcmQueryRetrieveSCP& operator=(const DcmQueryRetrieveSCP&) = delete;

    // Hands at most one connection to a handler, which reads its association request
    // and refuses or serves it. ASC_SHUTDOWNAPPLICATION once an admitted peer asked the
    // server to shut down.
    OFCondition waitForAssociation(T_ASC_Network* network);

    // Forgets the handlers that have ended.
    void cleanChildren();

    // Stops the server (handlers that wait for a peer's next command end their
    // associations) and waits until every handler has ended.
    void waitForHandlers();

    void setDatabaseFlags(OFBool checkFind, OFBool checkMove);

    // Number of handlers in the table (ended ones until cleanChildren).
    size_t handlerCount() const { return handlers_.size(); }

private:
    struct Handler {
        // Lets the wait for the next connection begin: once the handler has taken its
        // connection off the queue, found none, or ended. Called on its own thread only.
        void acceptOver();

        std::thread thread;
        std::atomic<bool> ended{false};
        std::promise<void> accepted;
        bool acceptSignalled = false;
    };
    // The handler that runs on this thread, which the connection listener signals.
    static thread_local Handler* handlerOfThisThread_;

    OFCondition negotiateAssociation(T_ASC_Association* assoc);
    OFCondition refuseAssociation(T_ASC_Association** assoc, CTN_RefuseReason reason);
    void refuseAnyStorageContexts(T_ASC_Association* assoc);
    // A handler's whole life: acceptance, receipt, admission, service.
    void serveConnection(T_ASC_Network* network, Handler& handler);
    // Whether the association is admitted and acknowledged; a refused one is destroyed
    // (and set to null) or left to the caller to drop.
    bool admitAssociation(T_ASC_Association** assoc);
    OFCondition handleAssociation(T_ASC_Association* assoc, OFBool correctUIDPadding);
    OFCondition dispatch(T_ASC_Association* assoc, OFBool correctUIDPadding);

    OFCondition echoSCP(T_ASC_Association* assoc, T_DIMSE_C_EchoRQ* req,
                        T_ASC_PresentationContextID presId);
    OFCondition findSCP(T_ASC_Association* assoc, T_DIMSE_C_FindRQ* request,
                        T_ASC_PresentationContextID presID, DcmQueryRetrieveDatabaseHandle& dbHandle);
    OFCondition moveSCP(T_ASC_Association* assoc, T_DIMSE_C_MoveRQ* request,
                        T_ASC_PresentationContextID presID, DcmQueryRetrieveDatabaseHandle& dbHandle);
    OFCondition getSCP(T_ASC_Association* assoc, T_DIMSE_C_GetRQ* request,
                       T_ASC_PresentationContextID presID, DcmQueryRetrieveDatabaseHandle& dbHandle);
    OFCondition storeSCP(T_ASC_Association* assoc, T_DIMSE_C_StoreRQ* req,
                         T_ASC_PresentationContextID presId,
                         DcmQueryRetrieveDatabaseHandle& dbHandle, OFBool correctUIDPadding);

    const DcmQueryRetriveConfigExt* config_;
    std::list<std::unique_ptr<Handler>> handlers_;
    OFBool dbCheckFindIdentifier_ = OFFalse;
    OFBool dbCheckMoveIdentifier_ = OFFalse;
    const DcmQueryRetrieveDatabaseHandleFactory& factory_;
    const DcmQueryRetrieveOptions& options_;
    const DcmAssociationConfiguration& associationConfiguration_;
    std::atomic<bool> shutdownRequested_{false};
    std::atomic<int> admitted_{0};
    StopSignal& stop_;
};

}  // namespace archive
