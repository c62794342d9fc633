#pragma once
// pxlib's header declares its C functions without a C++ linkage block.
extern "C" {
#include <paradox.h>
}
