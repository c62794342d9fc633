#include "Functions.h"
#include "NativeFunction.h"
#include "ThreadInput.h"

namespace pelmora::js {

napi_value moveMouse(napi_env env, napi_callback_info info) {
  return runNative(env, info, 2, [](const CallArguments& arguments) {
    const std::int32_t x = arguments.number(0);
    const std::int32_t y = arguments.number(1);
    threadInputSimulator().moveMouse(Point{x, y});
  });
}

}  // namespace pelmora::js
