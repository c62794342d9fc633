#include "NapiStatusName.h"

namespace pelmora::js {

const char* napiStatusName(napi_status status) {
  switch (status) {
    case napi_ok: return "Ok";
    case napi_invalid_arg: return "InvalidArg";
    case napi_object_expected: return "ObjectExpected";
    case napi_string_expected: return "StringExpected";
    case napi_name_expected: return "NameExpected";
    case napi_function_expected: return "FunctionExpected";
    case napi_number_expected: return "NumberExpected";
    case napi_boolean_expected: return "BooleanExpected";
    case napi_array_expected: return "ArrayExpected";
    case napi_generic_failure: return "GenericFailure";
    case napi_pending_exception: return "PendingException";
    case napi_cancelled: return "Cancelled";
    case napi_escape_called_twice: return "EscapeCalledTwice";
    case napi_handle_scope_mismatch: return "HandleScopeMismatch";
    case napi_callback_scope_mismatch: return "CallbackScopeMismatch";
    case napi_queue_full: return "QueueFull";
    case napi_closing: return "Closing";
    case napi_bigint_expected: return "BigintExpected";
    case napi_date_expected: return "DateExpected";
    case napi_arraybuffer_expected: return "ArrayBufferExpected";
    case napi_detachable_arraybuffer_expected: return "DetachableArraybufferExpected";
    case napi_would_deadlock: return "WouldDeadlock";
    default: return "Unknown";
  }
}

}  // namespace pelmora::js
