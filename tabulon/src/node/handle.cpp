#include "handle.h"

#include <cstring>
#include <memory>

namespace tabulon {

namespace {

// Marks externals made by PX_new, so that any other external is refused
// rather than taken for a document.
constexpr napi_type_tag kDocumentTag = {0x7a1b0c3e5d2f4a61ULL, 0x9e8d7c6b5a493827ULL};

bool isDocumentHandle(const Napi::Value& value) {
  if (value.Type() != napi_external) return false;
  bool tagged = false;
  const napi_status status = napi_check_object_type_tag(value.Env(), value, &kDocumentTag, &tagged);
  NAPI_THROW_IF_FAILED(value.Env(), status, false);
  return tagged;
}

bool matches(const Napi::Value& value, char kind) {
  switch (kind) {
    case 's': return value.IsString();
    case 'n': return value.IsNumber();
    default: return false;
  }
}

}  // namespace

Napi::Value wrapDocument(Napi::Env env) {
  // The handle owns its Document: once the host can no longer reach the
  // handle, the garbage collector releases whatever PX_delete did not.
  auto document = std::make_unique<Document>();
  auto handle = Napi::External<Document>::New(env, document.get(),
                                              [](Napi::Env, Document* doc) { delete doc; });
  document.release();
  const napi_status status = napi_type_tag_object(env, handle, &kDocumentTag);
  NAPI_THROW_IF_FAILED(env, status, Napi::Value());
  return handle;
}

Document& documentArgument(const Napi::CallbackInfo& info, const char* signature,
                           const char* message) {
  const size_t count = 1 + std::strlen(signature);
  bool valid = info.Length() >= count && isDocumentHandle(info[0]);
  for (size_t i = 1; valid && i < count; ++i) valid = matches(info[i], signature[i - 1]);
  if (!valid) throw Napi::TypeError::New(info.Env(), message);
  return *info[0].As<Napi::External<Document>>().Data();
}

}  // namespace tabulon
