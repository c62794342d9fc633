// Module entry of tabulon.node: ten synchronous functions over pxlib.
#include <exception>

#include "document.h"
#include "functions.h"

namespace tabulon {

namespace {

// Throws `error` as the call's JavaScript exception. While a Worker ends, no
// JavaScript runs any more and the throw fails: the error is then dropped.
void throwQuietly(napi_env env, const Napi::Error& error) {
  try {
    napi_throw(env, error.Value());
  } catch (...) {
  }
}

void throwQuietly(napi_env env, const char* message) {
  napi_value text = nullptr;
  napi_value error = nullptr;
  if (napi_create_string_utf8(env, message, NAPI_AUTO_LENGTH, &text) == napi_ok &&
      napi_create_error(env, nullptr, text, &error) == napi_ok)
    napi_throw(env, error);
}

// Misuse of a document and failures to allocate arrive as C++ exceptions; the
// host sees them as JavaScript errors, never as an ended process. No exception
// leaves: node-addon-api would throw again when it cannot throw into
// JavaScript (a Worker that ends), straight into std::terminate.
template <Napi::Value (*Function)(const Napi::CallbackInfo&)>
Napi::Value guarded(const Napi::CallbackInfo& info) {
  try {
    return Function(info);
  } catch (const Napi::Error& failure) {
    throwQuietly(info.Env(), failure);
  } catch (const std::exception& failure) {
    throwQuietly(info.Env(), failure.what());
  } catch (...) {
    throwQuietly(info.Env(), "tabulon: unexpected failure");
  }
  return Napi::Value();
}

template <Napi::Value (*Function)(const Napi::CallbackInfo&)>
void exportFunction(Napi::Env env, Napi::Object exports, const char* name) {
  exports.Set(name, Napi::Function::New(env, guarded<Function>, name));
}

}  // namespace

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exportFunction<PXNew>(env, exports, "PX_new");
  exportFunction<PXOpenFile>(env, exports, "PX_open_file");
  exportFunction<PXSetBlobFile>(env, exports, "PX_set_blob_file");
  exportFunction<PXGetNumFields>(env, exports, "PX_get_num_fields");
  exportFunction<PXGetNumRecords>(env, exports, "PX_get_num_records");
  exportFunction<PXGetField>(env, exports, "PX_get_field");
  exportFunction<PXRetrieveRecord>(env, exports, "PX_retrieve_record");
  exportFunction<PXClose>(env, exports, "PX_close");
  exportFunction<PXDelete>(env, exports, "PX_delete");
  exportFunction<PXGetCodepage>(env, exports, "PX_get_codepage");
  return exports;
}

}  // namespace tabulon

using tabulon::Init;
NODE_API_MODULE(tabulon, Init)
