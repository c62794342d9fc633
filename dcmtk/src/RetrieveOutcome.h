#pragma once

// What a completed C-GET or C-MOVE exchange achieved, read from its final response.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scu.h>

#include <string>

// Owns the responses the toolkit collects during one C-GET or C-MOVE.
struct RetrieveResponses {
    RetrieveResponses() = default;
    RetrieveResponses(const RetrieveResponses&) = delete;
    RetrieveResponses& operator=(const RetrieveResponses&) = delete;
    ~RetrieveResponses()
    {
        for (RetrieveResponse* response : list) delete response;
    }

    OFList<RetrieveResponse*> list;
};

namespace ns {

// Empty when the final status is success or a warning and no sub-operation failed;
// otherwise "<operation> failed with status 0x....(text): n completed, n failed,
// n warning sub-operations".
std::string retrieveFailure(const char* operation, const OFList<RetrieveResponse*>& responses,
                            const char* (*statusText)(Uint16));

}  // namespace ns
