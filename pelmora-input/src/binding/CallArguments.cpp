/*
 * Wraps the arguments of one Node-API call. The constructor fetches up to count argument handles.
 * Each accessor checks one argument's JavaScript type and converts it, throwing JsError with a
 * code and a message that names the expected and actual types.
 */
#include "CallArguments.h"

#include "JsError.h"
#include "NapiStatusName.h"

namespace pelmora::js {
namespace {

// Values outside the listed types are named "unknown".
const char* typeName(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_object: return "object";
    case napi_function: return "function";
    case napi_external: return "external";
    case napi_bigint: return "bigint";
  }
  return "unknown";
}

}  // namespace

CallArguments::CallArguments(napi_env env, napi_callback_info info, std::size_t count)
    : env_(env), values_(count) {
  // napi_get_cb_info fills the slots beyond the passed arguments with undefined, so a missing
  // argument is reported as "got undefined".
  std::size_t given = count;
  const napi_status status =
      napi_get_cb_info(env, info, &given, values_.data(), nullptr, nullptr);
  if (status != napi_ok)
    throw JsError(napiStatusName(status), "Failed to initialize napi function call.");
}

Napi::Value CallArguments::checked(std::size_t index, napi_valuetype expected,
                                   const char* code) const {
  // at throws std::out_of_range for an index of count or more.
  const Napi::Value value(env_, values_.at(index));
  const napi_valuetype actual = value.Type();
  if (actual == expected) return value;
  std::string message = std::string("Expected ") + typeName(expected) + ", got " + typeName(actual);
  // A string's content is quoted: passing "7" where a number is expected gives Expected number,
  // got string "7".
  if (actual == napi_string) message += " \"" + value.As<Napi::String>().Utf8Value() + "\"";
  throw JsError(code, message);
}

std::int32_t CallArguments::number(std::size_t index) const {
  // A fractional number is truncated, so 3.7 gives 3.
  return checked(index, napi_number, "NumberExpected").As<Napi::Number>().Int32Value();
}

bool CallArguments::boolean(std::size_t index) const {
  return checked(index, napi_boolean, "BooleanExpected").As<Napi::Boolean>().Value();
}

std::string CallArguments::string(std::size_t index) const {
  return checked(index, napi_string, "StringExpected").As<Napi::String>().Utf8Value();
}

}  // namespace pelmora::js
