#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ns {

enum eStatus { SUCCESS = 0, PENDING = 1, FAILURE = 2 };

// The envelope every callback receives: {"code","container","message","status"},
// compact, ASCII only (\u00xx escapes), invalid UTF-8 replaced by U+FFFD.
std::string createJsonResponse(eStatus status, const std::string& message,
                               const nlohmann::json& container);

}  // namespace ns
