#pragma once

#include <node_api.h>

#include <cstddef>
#include <exception>
#include <string>

#include "CallArguments.h"
#include "JsError.h"
#include "core/InputErrors.h"

namespace pelmora::js {

// Runs the body of a JavaScript function with its converted arguments and turns
// every failure into a thrown JavaScript Error with a status `code`. The function
// returns undefined.
template <typename Body>
napi_value runNative(napi_env env, napi_callback_info info, std::size_t argumentCount, Body body) {
  try {
    const CallArguments arguments(env, info, argumentCount);
    body(arguments);
  } catch (const JsError& error) {
    napi_throw_error(env, error.code().c_str(), error.what());
  } catch (const InputError& error) {
    napi_throw_error(env, "GenericFailure", (std::string("input error: ") + error.what()).c_str());
  } catch (const Napi::Error& error) {
    error.ThrowAsJavaScriptException();
  } catch (const std::exception& error) {
    napi_throw_error(env, "GenericFailure", error.what());
  }
  return nullptr;
}

}  // namespace pelmora::js
