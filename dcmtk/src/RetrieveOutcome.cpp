/*
 * Reduces the responses of a C-GET or C-MOVE to a failure text, judging only the last response,
 * which carries the final status and the sub-operation counts.
 */
#include "RetrieveOutcome.h"

#include <dcmtk/dcmnet/dimse.h>

#include <string>

#include "StatusFailure.h"

namespace ns {

std::string retrieveFailure(const char* operation, const OFList<RetrieveResponse*>& responses,
                            const char* (*statusText)(Uint16))
{
    // Without any response there is no final status to judge.
    if (responses.empty()) return std::string(operation) + " failed: no final response";
    const RetrieveResponse& final = *responses.back();
    const Uint16 status = final.m_status;
    const bool statusGood = status == STATUS_Success || DICOM_WARNING_STATUS(status);
    // Even a final Success with 2 failed sub-operations falls through to the failure text.
    if (statusGood && final.m_numberOfFailedSubops == 0) return std::string();

    return statusFailure(operation, status, statusText) + ": " +
           std::to_string(final.m_numberOfCompletedSubops) + " completed, " +
           std::to_string(final.m_numberOfFailedSubops) + " failed, " +
           std::to_string(final.m_numberOfWarningSubops) + " warning sub-operations";
}

}  // namespace ns
