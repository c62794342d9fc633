// The document functions: handle, table and blob file, counts, fields, code page.
#include "codepage.h"
#include "functions.h"
#include "handle.h"

namespace tabulon {

namespace {

// documentArgument throws these messages as a TypeError when the arguments after the handle do not
// match its signature string, where "s" asks for a string and "n" for a number.
constexpr const char* kDocument = "Expected (PXDoc)";
constexpr const char* kDocumentAndPath = "Expected (PXDoc, String)";
constexpr const char* kDocumentAndField = "Expected (PXDoc, FieldIndex)";

}  // namespace

// The returned external is type-tagged and owns a fresh Document, which its finalizer deletes once
// the garbage collector finds the handle unreachable.
Napi::Value PXNew(const Napi::CallbackInfo& info) { return wrapDocument(info.Env()); }

Napi::Value PXOpenFile(const Napi::CallbackInfo& info) {
  Document& doc = documentArgument(info, "s", kDocumentAndPath);
  // The "s" signature has already checked that info[1] is a string, so the As cast holds; the
  // number open returns goes back to JavaScript unchanged.
  return Napi::Number::New(info.Env(), doc.open(info[1].As<Napi::String>().Utf8Value()));
}

Napi::Value PXSetBlobFile(const Napi::CallbackInfo& info) {
  Document& doc = documentArgument(info, "s", kDocumentAndPath);
  return Napi::Number::New(info.Env(),
                           doc.attachBlobFile(info[1].As<Napi::String>().Utf8Value()));
}

Napi::Value PXGetNumFields(const Napi::CallbackInfo& info) {
  Document& doc = documentArgument(info, "", kDocument);
  return Napi::Number::New(info.Env(), PX_get_num_fields(doc.alive()));
}

Napi::Value PXGetNumRecords(const Napi::CallbackInfo& info) {
  Document& doc = documentArgument(info, "", kDocument);
  return Napi::Number::New(info.Env(), PX_get_num_records(doc.alive()));
}

Napi::Value PXGetField(const Napi::CallbackInfo& info) {
  Document& doc = documentArgument(info, "n", kDocumentAndField);
  // Int32Value truncates a fractional index toward zero before pxlib sees it.
  const pxfield_t* field = PX_get_field(doc.alive(), info[1].As<Napi::Number>().Int32Value());
  Napi::Env env = info.Env();
  // A null field from pxlib becomes JavaScript null rather than an exception.
  if (field == nullptr) return env.Null();
  Napi::Object result = Napi::Object::New(env);
  // A field without a name is reported with an empty name.
  result.Set("name", Napi::String::New(env, field->px_fname != nullptr ? field->px_fname : ""));
  result.Set("type", Napi::Number::New(env, field->px_ftype));
  result.Set("length", Napi::Number::New(env, field->px_flen));
  result.Set("decimals", Napi::Number::New(env, field->px_fdc));
  return result;
}

Napi::Value PXClose(const Napi::CallbackInfo& info) {
  // The handle keeps its type tag after close, so later calls still pass documentArgument and
  // reach the Document.
  documentArgument(info, "", kDocument).close();
  return info.Env().Null();
}

Napi::Value PXDelete(const Napi::CallbackInfo& info) {
  // The Document object itself is freed only by the external's finalizer, so a handle used after
  // PX_delete still points at live memory.
  documentArgument(info, "", kDocument).destroy();
  return info.Env().Null();
}

Napi::Value PXGetCodepage(const Napi::CallbackInfo& info) {
  const pxdoc_t* doc = documentArgument(info, "", kDocument).alive();
  // This Napi::Error reaches the host as a JavaScript exception through guarded; codepageName
  // turns numbers it does not know into "Unknown (n)".
  if (doc->px_head == nullptr) throw Napi::Error::New(info.Env(), "PXDoc header is not initialized");
  return Napi::String::New(info.Env(), codepageName(doc->px_head->px_doscodepage));
}

}  // namespace tabulon
