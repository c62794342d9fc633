#include "Functions.h"
#include "NativeFunction.h"
#include "ThreadInput.h"

namespace pelmora::js {
namespace {
// 2 is the middle button, 3 the right one, any other number the left one.
pelmora::MouseButton buttonFromNumber(std::int32_t number) {
  if (number == 2) return pelmora::MouseButton::Middle;
  if (number == 3) return pelmora::MouseButton::Right;
  return pelmora::MouseButton::Left;
}
}  // namespace

napi_value mouseButton(napi_env env, napi_callback_info info) {
  return runNative(env, info, 2, [](const CallArguments& arguments) {
    const std::int32_t number = arguments.number(0);
    const bool down = arguments.boolean(1);
    const pelmora::MouseButton button = buttonFromNumber(number);
    threadInputSimulator().mouseButton(button, down ? Direction::Press : Direction::Release);
  });
}

}  // namespace pelmora::js
