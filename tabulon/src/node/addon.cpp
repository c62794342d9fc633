// Module entry of tabulon.node: ten synchronous functions over pxlib.
#include <exception>

#include "document.h"
#include "functions.h"

namespace tabulon {

namespace {

// Misuse of a document and failures to allocate arrive as C++ exceptions; the
// host sees them as JavaScript errors, never as an ended process.
template <Napi::Value (*Function)(const Napi::CallbackInfo&)>
Napi::Value guarded(const Napi::CallbackInfo& info) {
  try {
    return Function(info);
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& failure) {
    throw Napi::Error::New(info.Env(), failure.what());
  }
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
