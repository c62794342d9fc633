#include "RetrieveOutcome.h"

#include <dcmtk/dcmnet/dimse.h>

#include <cstdio>

namespace ns {

std::string retrieveFailure(const char* operation, const OFList<RetrieveResponse*>& responses,
                            const char* (*statusText)(Uint16))
{
    if (responses.empty()) return std::string(operation) + " failed: no final response";
    const RetrieveResponse& final = *responses.back();
    const Uint16 status = final.m_status;
    const bool statusGood = status == STATUS_Success || DICOM_WARNING_STATUS(status);
    if (statusGood && final.m_numberOfFailedSubops == 0) return std::string();

    char text[256];
    std::snprintf(text, sizeof text,
                  "%s failed with status 0x%04x (%s): %u completed, %u failed, %u warning "
                  "sub-operations",
                  operation, status, statusText(status), final.m_numberOfCompletedSubops,
                  final.m_numberOfFailedSubops, final.m_numberOfWarningSubops);
    return text;
}

}  // namespace ns
