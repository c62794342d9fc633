#pragma once

#include <stdexcept>
#include <string>

namespace pelmora::js {

// An error to throw into JavaScript with `code` set to a Node-API status name.
class JsError : public std::runtime_error {
 public:
  JsError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

}  // namespace pelmora::js
