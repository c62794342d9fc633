#pragma once

#include <node_api.h>

namespace pelmora::js {

// The add-on's JavaScript functions; each returns undefined.
napi_value key(napi_env env, napi_callback_info info);          // (code, down)
napi_value scroll(napi_env env, napi_callback_info info);       // (dx, dy)
napi_value typeText(napi_env env, napi_callback_info info);     // (text)
napi_value moveMouse(napi_env env, napi_callback_info info);    // (x, y)
napi_value mouseButton(napi_env env, napi_callback_info info);  // (button, down)

}  // namespace pelmora::js
