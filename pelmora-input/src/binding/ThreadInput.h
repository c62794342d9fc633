#pragma once

#include "core/InputSimulator.h"
#include "core/ScrollRemainder.h"

namespace pelmora::js {

// This JavaScript thread's input instance, created on first use; a failed
// creation keeps nothing and throws JsError "GenericFailure". The instance goes,
// releasing what it holds, when the thread ends or the process exits normally.
InputSimulator& threadInputSimulator();

// This thread's scroll remainders, kept apart from the instance: they outlive it.
ScrollRemainder& threadScrollRemainder();

}  // namespace pelmora::js
