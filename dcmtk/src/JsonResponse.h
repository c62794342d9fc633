#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ns {

enum eStatus { SUCCESS = 0, PENDING = 1, FAILURE = 2 };

// The envelope every callback receives: {"code","container","message","status"},
// compact, ASCII only (\u00xx escapes), invalid UTF-8 replaced by U+FFFD.
// The container is taken by value: a caller done with it moves it in.
std::string createJsonResponse(eStatus status, const std::string& message,
                               nlohmann::json container);

}  // namespace ns
