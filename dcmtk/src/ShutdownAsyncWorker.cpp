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
    const std::string failure =
        assoc.open(input.source, input.target, UID_PrivateShutdownSOPClass,
                   [&](const std::string& stage) { SendInfo(stage, progress, ns::PENDING); });
    if (!failure.empty()) return SetErrorJson(failure);
    // A peer that accepts the association but not the shutdown class goes on running:
    // that is no delivered request.
    if (assoc.acceptedContexts() == 0) SetErrorJson("No Acceptable Presentation Contexts");

    // No DIMSE message, no release: the connection is simply closed.
    OFCondition cleanup = assoc.destroy();
    if (cleanup.bad()) return SetErrorJson(cleanup.text());
    cleanup = assoc.dropNetwork();
    if (cleanup.bad()) return SetErrorJson(cleanup.text());
}
