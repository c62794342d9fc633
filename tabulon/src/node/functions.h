/*
 * Declares the ten callbacks that Init in addon.cpp exports under PX_ names, each wrapped by
 * guarded so that C++ exceptions reach JavaScript as errors; all but PXNew check their arguments
 * through documentArgument before use.
 */
#pragma once
#include <napi.h>

namespace tabulon {

// The ten JavaScript functions of the add-on.
Napi::Value PXNew(const Napi::CallbackInfo& info);
Napi::Value PXOpenFile(const Napi::CallbackInfo& info);
Napi::Value PXSetBlobFile(const Napi::CallbackInfo& info);
Napi::Value PXGetNumFields(const Napi::CallbackInfo& info);
Napi::Value PXGetNumRecords(const Napi::CallbackInfo& info);
Napi::Value PXGetField(const Napi::CallbackInfo& info);
Napi::Value PXRetrieveRecord(const Napi::CallbackInfo& info);
Napi::Value PXClose(const Napi::CallbackInfo& info);
Napi::Value PXDelete(const Napi::CallbackInfo& info);
Napi::Value PXGetCodepage(const Napi::CallbackInfo& info);

}  // namespace tabulon
