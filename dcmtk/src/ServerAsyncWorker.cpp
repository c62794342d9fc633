#include "ServerAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/dcasccfg.h>
#include <dcmtk/dcmqrdb/dcmqropt.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/ofstd/ofstd.h>

#include <chrono>

#include "CodecRegistration.h"
#include "HostExit.h"
#include "InputJson.h"
#include "RetrieveScp.h"
#include "ServerConnections.h"
#include "StorageFiles.h"
#include "TransferSyntaxProposal.h"
#include "archive/dcmqrsrv.h"
#include "dcmsqlhdl.h"

namespace {

// How long a handler waits for the next PDU of a message in progress, a peer may take
// to set up its association, and a read or send may wait for progress.
const int dimseTimeoutSeconds = 30;
const std::chrono::seconds setupLimit(30);
const std::chrono::seconds stallLimit(30);

// The platform's network layer for the life of one server.
struct NetworkLayer {
    NetworkLayer() { OFStandard::initializeNetwork(); }
    ~NetworkLayer() { OFStandard::shutdownNetwork(); }
    NetworkLayer(const NetworkLayer&) = delete;
    NetworkLayer& operator=(const NetworkLayer&) = delete;
};

// A toolkit network, dropped when it goes away unless drop() was called.
class Network {
public:
    Network() = default;
    ~Network() { drop(); }
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    OFCondition open(T_ASC_NetworkRole role, int port, int timeout)
    {
        return ASC_initializeNetwork(role, port, timeout, &_network);
    }
    OFCondition drop() { return _network ? ASC_dropNetwork(&_network) : EC_Normal; }
    T_ASC_Network* get() const { return _network; }

private:
    T_ASC_Network* _network = nullptr;
};

// Runs the Storage and Query/Retrieve server until an admitted peer shuts it down, the
// host stops it (or the loop fails), then waits for every association handler to end.
// stop is the server's own, raised with the host's stop and by a shutdown request.
void runQueryRetrieveServer(const ns::sInput& input, T_ASC_Network* acceptor,
                            ServerConnections& incoming, T_ASC_Network* requestor,
                            StopSignal& stop)
{
    DcmQueryRetriveConfigExt config;
    for (const ns::sIdent& peer : input.peers)
        config.addPeer(peer.aet.c_str(), peer.ip.c_str(), peer.port);
    config.storageArea = input.storagePath.c_str();
    config.permissive = input.permissive;
    if (!config.publishPeers())
        OFLOG_ERROR(OFLog::getLogger("dcmtk.dcmnet"), "cannot publish the peers as move destinations");

    const E_TransferSyntax prefer = ns::transferSyntaxOf(input.netTransferPrefer);
    const E_TransferSyntax propose = ns::transferSyntaxOf(input.netTransferPropose);
    const E_TransferSyntax write = ns::transferSyntaxOf(input.writeTransfer);
    OFLogger logger = OFLog::getLogger("dcmtk.dcmnet");
    OFLOG_INFO(logger, "preferred (accepted) network transfer syntax for incoming associations: "
                           << DcmXfer(prefer).getXferName());
    OFLOG_INFO(logger, "proposed network transfer syntax for outgoing associations: "
                           << DcmXfer(propose).getXferName());
    OFLOG_INFO(logger, "write transfer syntax (recompress if different to accepted ts): "
                           << DcmXfer(write).getXferName());
    OFLOG_INFO(logger, "permissive mode: " << (input.permissive ? 1 : 0));

    DcmQueryRetrieveOptions options;
    options.allowShutdown_ = OFTrue;
    options.correctUIDPadding_ = OFTrue;
    options.maxAssociations_ = 128;
    options.maxPDU_ = 16384;
    options.net_ = requestor;
    options.networkTransferSyntax_ = prefer;
    options.networkTransferSyntaxOut_ = propose;
    options.writeTransferSyntax_ = write;
    // A peer that stops sending in the middle of a message cannot hold its handler,
    // and with it the end of the server, for ever.
    options.blockMode_ = DIMSE_NONBLOCKING;
    options.dimse_timeout_ = dimseTimeoutSeconds;
    OFLOG_INFO(logger, "max associations: " << options.maxAssociations_);

    DcmQueryRetrieveSQLiteDatabaseHandleFactory factory(&config, &stop);
    DcmAssociationConfiguration associationConfiguration;
    archive::DcmQueryRetrieveSCP server(config, options, factory, associationConfiguration, stop,
                                        incoming);
    OFCondition cond = EC_Normal;
    while (cond.good() && !stop.raised()) cond = server.waitForAssociation(acceptor);
    server.waitForHandlers();
}

}  // namespace

ServerAsyncWorker::ServerAsyncWorker(std::string request, Napi::Function& callback)
    : BaseAsyncWorker(std::move(request), callback), _stop(serverStopOf(callback.Env())),
      _watch(callback.Env(), _stop)
{
    ns::registerCodecs();
}

void ServerAsyncWorker::Execute(const ExecutionProgress& progress)
{
    serve(progress);
    _watch.end();
}

void ServerAsyncWorker::serve(const ExecutionProgress& progress)
{
    ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    if (!ns::isUsable(input.source)) return SetErrorJson("Source not set");
    if (input.storagePath.empty()) {
        input.storagePath = "./data";
        SendInfo("storage path not set, defaulting to " + input.storagePath, progress,
                 ns::PENDING);
    }
    OFString outputFolder = input.storagePath.c_str();

    NetworkLayer networkLayer;
    // Not fatal on purpose: the server still runs, and the host learns of the missing
    // dictionary from the final text once it ends (unless a later failure replaces it).
    if (!dcmDataDict.isDictionaryLoaded()) SetErrorJson("No data dictionary loaded");
    if (outputFolder != ".") {
        OFStandard::normalizeDirName(outputFolder, outputFolder);
        if (!OFStandard::dirExists(outputFolder))
            return SetErrorJson(std::string("Specified output directory does not exist: ") +
                                outputFolder.c_str());
    }
    if (!OFStandard::isWriteable(outputFolder))
        return SetErrorJson(std::string("Specified output directory is not writeable: ") +
                            outputFolder.c_str());

    // The server's own stop: the host's, or (Query/Retrieve server) a shutdown request.
    StopSignal stopped(_stop->signal());
    ServerConnections incoming(*_stop, setupLimit, stallLimit);
    // A server that stops serves no association still setting up: none waits for it.
    const StopSignal::Listener closeSetUps(stopped, [&incoming] { incoming.closeSetUps(); });
    ServerConnections outgoing(*_stop, setupLimit, stallLimit);
    Network acceptor;
    OFCondition cond = acceptor.open(NET_ACCEPTOR, input.source.port, dimseTimeoutSeconds);
    if (cond.good()) cond = incoming.serve(acceptor.get());
    if (cond.bad()) return SetErrorJson(std::string("Cannot create network: ") + cond.text());
    if (OFStandard::dropPrivileges().bad())
        return SetErrorJson("setuid() failed, maximum number of threads for uid already running");
    Network requestor;
    // Sub-associations (C-MOVE) are bounded and stopped like incoming ones.
    cond = requestor.open(NET_REQUESTOR, 0, dimseTimeoutSeconds);
    if (cond.good()) cond = outgoing.serve(requestor.get());
    if (cond.bad()) {
        OFString dump;
        const std::string text =
            std::string("Failed to create requestor network: ") + DimseCondition::dump(dump, cond).c_str();
        OFLOG_ERROR(OFLog::getLogger("dcmtk.dcmnet"), text);
        return SetErrorJson(text);
    }

    // Files of stores that a process ending mid-write left behind are never completed.
    if (const size_t removed = ns::removeTemporaryFiles(outputFolder))
        OFLOG_INFO(OFLog::getLogger("dcmtk.dcmnet"), "removed " << removed << " temporary files");
    const ServerStop::Server running(*_stop);
    if (input.storeOnly) {
        RetrieveScp server(outputFolder, input.source.aet.c_str(), input.writeFile, *_stop);
        const RetrieveScp::Announce announce = [&progress](const std::string& text) {
            progress.Send(text.data(), text.size());
        };
        cond = EC_Normal;
        while (cond.good() && !_stop->stopping())
            cond = server.waitForAssociation(acceptor.get(), announce);
    } else {
        runQueryRetrieveServer(input, acceptor.get(), incoming, requestor.get(), stopped);
    }

    cond = acceptor.drop();
    if (cond.bad()) SetErrorJson(cond.text());
}
