#include "Functions.h"
#include "NativeFunction.h"
#include "ThreadInput.h"

namespace pelmora::js {

// The remainders take the call's deltas before the instance is fetched, so a
// failure further on loses this call's whole steps but keeps its fractions.
napi_value scroll(napi_env env, napi_callback_info info) {
  return runNative(env, info, 2, [](const CallArguments& arguments) {
    const std::int32_t dx = arguments.number(0);
    const std::int32_t dy = arguments.number(1);
    const ScrollSteps steps = accumulateScroll(threadScrollRemainder(), dx, dy);
    if (steps.horizontal == 0 && steps.vertical == 0) return;
    InputSimulator& input = threadInputSimulator();
    if (steps.vertical != 0) input.scroll(steps.vertical, ScrollAxis::Vertical);
    if (steps.horizontal != 0) input.scroll(steps.horizontal, ScrollAxis::Horizontal);
  });
}

}  // namespace pelmora::js
