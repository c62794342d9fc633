#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// Builds one compact JSON object followed by a newline.
class JsonLine {
 public:
  JsonLine& field(std::string_view name, long long value);
  JsonLine& field(std::string_view name, std::string_view text);
  std::string finish() const;

 private:
  void name(std::string_view name);
  std::string body_;
};

}  // namespace pelmora
