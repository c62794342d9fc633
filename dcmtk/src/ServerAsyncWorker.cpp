#include "ServerAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/ofstd/ofstd.h>

#include "CodecRegistration.h"
#include "InputJson.h"
#include "RetrieveScp.h"

namespace {

bool codecsRegistered = false;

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

}  // namespace

ServerAsyncWorker::ServerAsyncWorker(std::string request, Napi::Function& callback)
    : BaseAsyncWorker(std::move(request), callback)
{
    ns::registerCodecs(codecsRegistered);
}

void ServerAsyncWorker::Execute(const ExecutionProgress& progress)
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

    Network acceptor;
    OFCondition cond = acceptor.open(NET_ACCEPTOR, input.source.port, 30);
    if (cond.bad()) return SetErrorJson(std::string("Cannot create network: ") + cond.text());
    if (OFStandard::dropPrivileges().bad())
        return SetErrorJson("setuid() failed, maximum number of threads for uid already running");
    Network requestor;
    cond = requestor.open(NET_REQUESTOR, 0, 10000);
    if (cond.bad()) {
        OFString dump;
        const std::string text =
            std::string("Failed to create requestor network: ") + DimseCondition::dump(dump, cond).c_str();
        OFLOG_ERROR(OFLog::getLogger("dcmtk.dcmnet"), text);
        return SetErrorJson(text);
    }

    if (input.storeOnly) {
        RetrieveScp server(outputFolder, input.source.aet.c_str(), input.writeFile);
        const RetrieveScp::Announce announce = [&progress](const std::string& text) {
            progress.Send(text.data(), text.size());
        };
        cond = EC_Normal;
        while (cond.good()) cond = server.waitForAssociation(acceptor.get(), announce);
    } else {
        return SetErrorJson("Query/Retrieve mode is not available");
    }

    cond = acceptor.drop();
    if (cond.bad()) SetErrorJson(cond.text());
}
