#pragma once

#include <node_api.h>

namespace pelmora::js {

// The name of a Node-API status as error codes carry it ("StringExpected").
const char* napiStatusName(napi_status status);

}  // namespace pelmora::js
