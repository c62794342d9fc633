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
                               nlohmann::json container)
{
    // A text container (a parsed file's JSON) can be tens of megabytes: the envelope's
    // text gets its room at once instead of growing by copies.
    const size_t room = (container.is_string() ? container.get_ref<const std::string&>().size() : 0) +
                        message.size() + 128;
    nlohmann::json envelope = nlohmann::json::object();
    envelope["container"] = std::move(container);
    envelope["message"] = message;
    envelope["code"] = static_cast<int>(status);
    envelope["status"] = statusWord(status);
    // What json::dump does, with the output string reserved first.
    std::string text;
    text.reserve(room);
    nlohmann::detail::serializer<nlohmann::json> writer(
        nlohmann::detail::output_adapter<char>(text), ' ', nlohmann::json::error_handler_t::replace);
    writer.dump(envelope, false, true, 0);
    return text;
}

}  // namespace ns
