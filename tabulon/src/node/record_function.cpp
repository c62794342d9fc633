// PX_retrieve_record: one record as an array of { isNull, type, value }.
#include "field_value.h"
#include "functions.h"
#include "handle.h"
#include "record_array.h"
#include "retrieved_record.h"

namespace tabulon {

namespace {

// Each FieldValue alternative maps to one JavaScript value; a ByteView is copied into a new
// Buffer, so the Buffer does not point into the record's memory.
Napi::Value toJavaScript(Napi::Env env, const FieldValue& value) {
  struct Visitor {
    Napi::Env env;
    Napi::Value operator()(std::monostate) const { return env.Null(); }
    Napi::Value operator()(const std::string& text) const { return Napi::String::New(env, text); }
    Napi::Value operator()(int32_t number) const { return Napi::Number::New(env, number); }
    Napi::Value operator()(double number) const { return Napi::Number::New(env, number); }
    Napi::Value operator()(bool flag) const { return Napi::Boolean::New(env, flag); }
    Napi::Value operator()(ByteView bytes) const {
      return Napi::Buffer<char>::Copy(env, bytes.data, bytes.size);
    }
    Napi::Value operator()(UnknownType) const { return Napi::String::New(env, "UNKNOWN_TYPE"); }
  };
  return std::visit(Visitor{env}, value);
}

}  // namespace

Napi::Value PXRetrieveRecord(const Napi::CallbackInfo& info) {
  Document& doc = documentArgument(info, "n", "Expected (PXDoc, RecordIndex)");
  Napi::Env env = info.Env();
  // A record that cannot be read tests false, and the call then returns null instead of an array.
  const RetrievedRecord record(doc.readable(), info[1].As<Napi::Number>().Int32Value());
  if (!record) return env.Null();

  // The array reserves three parts per field, one for each of isNull, type and value.
  RecordArray values(env, static_cast<size_t>(record.size()));
  for (int i = 0; i < record.size(); ++i) {
    const pxval_t& value = record[i];
    const FieldValue converted = record.value(i, doc.texts());
    // A value that reads as null is flagged null, whatever pxlib's flag says.
    const int isNull = value.isnull != 0 ? static_cast<signed char>(value.isnull)
                       : std::holds_alternative<std::monostate>(converted) ? 1 : 0;
    // The parts are appended in field order, and the builder script later groups them back into
    // objects three at a time.
    values.add(Napi::Number::New(env, isNull), Napi::Number::New(env, value.type),
               toJavaScript(env, converted));
  }
  // One call into the cached builder script makes the whole array, instead of setting each
  // property through Node-API.
  return values.make();
}

}  // namespace tabulon
