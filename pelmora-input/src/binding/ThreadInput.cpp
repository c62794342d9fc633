#include "ThreadInput.h"

#include <memory>

#include "JsError.h"
#include "core/InputErrors.h"
#include "platform/createInputSimulator.h"

namespace pelmora::js {
namespace {
thread_local std::unique_ptr<InputSimulator> threadInstance;
thread_local ScrollRemainder threadRemainder;
}  // namespace

InputSimulator& threadInputSimulator() {
  if (!threadInstance) {
    try {
      threadInstance = createInputSimulator();
    } catch (const InitError& error) {
      throw JsError("GenericFailure", std::string("InputSimulator init failed: ") + error.what());
    }
  }
  return *threadInstance;
}

ScrollRemainder& threadScrollRemainder() { return threadRemainder; }

}  // namespace pelmora::js
