#include "JsonResponse.h"

namespace ns {

namespace {
const char* statusWord(eStatus status)
{
    switch (status) {
    case FAILURE: return "failure";
    case PENDING: return "pending";
    default: return "success";
    }
}
}  // namespace

std::string createJsonResponse(eStatus status, const std::string& message,
                               const nlohmann::json& container)
{
    nlohmann::json envelope = nlohmann::json::object();
    envelope["container"] = container;
    envelope["message"] = message;
    envelope["code"] = static_cast<int>(status);
    envelope["status"] = statusWord(status);
    return envelope.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace ns
