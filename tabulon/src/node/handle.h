#pragma once
#include <napi.h>

#include "document.h"

namespace tabulon {

// A new document handle ("PXDoc"): a type-tagged external owning its Document.
Napi::Value wrapDocument(Napi::Env env);

// Checks a call's arguments against its signature and returns the document of
// the first one. Signature letters after the handle: 's' a string, 'n' a
// number. Throws TypeError `message` when the arguments do not match or the
// first one is not a handle made by PX_new.
Document& documentArgument(const Napi::CallbackInfo& info, const char* signature,
                           const char* message);

}  // namespace tabulon
