#include "Functions.h"
#include "NativeFunction.h"
#include "ThreadInput.h"
#include "core/KeyCodeTable.h"

namespace pelmora::js {

napi_value key(napi_env env, napi_callback_info info) {
  return runNative(env, info, 2, [](const CallArguments& arguments) {
    const std::string code = arguments.string(0);
    const bool down = arguments.boolean(1);
    const auto key = key_from_code(code);
    if (!key) return;  // unknown names do nothing
    threadInputSimulator().key(*key, down ? Direction::Press : Direction::Release);
  });
}

}  // namespace pelmora::js
