#include "ShutdownAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "RequestorAssociation.h"

void ShutdownAsyncWorker::Execute(const ExecutionProgress& progress)
{
    const ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    if (!ns::isUsable(input.source)) return SetErrorJson("Source not set");
    if (!ns::isUsable(input.target)) return SetErrorJson("Target not set");

    RequestorAssociation assoc;
    std::string failure =
        assoc.prepare(input.source, input.target, UID_PrivateShutdownSOPClass);
    if (!failure.empty()) return SetErrorJson(failure);

    SendInfo("Request Parameters: " + assoc.dumpParameters(), progress, ns::PENDING);
    SendInfo("Requesting Association", progress, ns::PENDING);
    failure = assoc.request();
    if (!failure.empty()) return SetErrorJson(failure);

    SendInfo("Association Parameters Negotiated: " + assoc.dumpParameters(), progress,
             ns::PENDING);
    // A peer that accepts the association but not the shutdown class goes on running:
    // that is no delivered request.
    if (assoc.acceptedContexts() == 0) SetErrorJson("No Acceptable Presentation Contexts");

    // No DIMSE message, no release: the connection is simply closed.
    OFCondition cleanup = assoc.destroy();
    if (cleanup.bad()) return SetErrorJson(cleanup.text());
    cleanup = assoc.dropNetwork();
    if (cleanup.bad()) return SetErrorJson(cleanup.text());
}
