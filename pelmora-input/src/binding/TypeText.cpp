#include "Functions.h"
#include "NativeFunction.h"
#include "ThreadInput.h"

namespace pelmora::js {

napi_value typeText(napi_env env, napi_callback_info info) {
  return runNative(env, info, 1, [](const CallArguments& arguments) {
    const std::string text = arguments.string(0);
    // The instance is created even for an empty text.
    threadInputSimulator().text(text);
  });
}

}  // namespace pelmora::js
