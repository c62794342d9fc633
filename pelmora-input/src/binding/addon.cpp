#include <napi.h>

#include <string>

#include "Functions.h"
#include "NapiStatusName.h"

namespace pelmora::js {
namespace {

// Set on the exports object in this order. The internal name is the one a
// registration failure reports.
struct Registration {
  const char* name;
  const char* internalName;
  napi_callback callback;
};

constexpr Registration kRegistrations[] = {
    {"key", "key", &key},
    {"scroll", "scroll", &scroll},
    {"typeText", "type_text", &typeText},
    {"moveMouse", "move_mouse", &moveMouse},
    {"mouseButton", "mouse_button", &mouseButton},
};

}  // namespace

Napi::Object registerFunctions(Napi::Env env, Napi::Object exports) {
  for (const Registration& registration : kRegistrations) {
    napi_value function = nullptr;
    const napi_status status = napi_create_function(env, registration.name, NAPI_AUTO_LENGTH,
                                                    registration.callback, nullptr, &function);
    if (status != napi_ok) {
      Napi::Error error = Napi::Error::New(
          env, std::string("Failed to register function `") + registration.internalName + "`");
      error.Set("code", Napi::String::New(env, napiStatusName(status)));
      throw error;
    }
    exports.Set(registration.name, Napi::Value(env, function));
  }
  return exports;
}

}  // namespace pelmora::js

namespace {
Napi::Object initModule(Napi::Env env, Napi::Object exports) {
  return pelmora::js::registerFunctions(env, exports);
}
}  // namespace

NODE_API_MODULE(pelmora_input, initModule)
