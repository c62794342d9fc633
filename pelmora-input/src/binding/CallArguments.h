#pragma once

#include <napi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::js {

// The arguments of one call, converted strictly: no coercion between types. Each
// conversion throws JsError ("NumberExpected", "BooleanExpected", "StringExpected")
// for a value of another type; callers convert from left to right.
class CallArguments {
 public:
  // Reads `count` arguments; missing ones are undefined, extra ones ignored.
  CallArguments(napi_env env, napi_callback_info info, std::size_t count);

  // Node-API's 32-bit conversion: fraction dropped, NaN and infinities 0, low 32 bits kept.
  std::int32_t number(std::size_t index) const;
  bool boolean(std::size_t index) const;
  std::string string(std::size_t index) const;

 private:
  Napi::Value checked(std::size_t index, napi_valuetype expected, const char* code) const;

  napi_env env_;
  std::vector<napi_value> values_;
};

}  // namespace pelmora::js
