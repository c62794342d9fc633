#pragma once
// pxlib does not check what its reads of a blob file return: where the file
// ends early (a blob file cut short, whose last blocks are gone) it goes on
// with bytes it never read.
#include "pxlib.h"

namespace tabulon {

// Makes the reads of an attached blob file fill what the file lacks with
// zeros, and note it.
void watchBlobReads(pxblob_t* blob);

// Whether a watched read on this thread came up short since the last call.
bool takeShortBlobRead();

}  // namespace tabulon
