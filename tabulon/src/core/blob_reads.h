#pragma once
// pxlib trusts a blob file's headers and does not check what its reads of it
// return: a header that states more bytes than the file holds makes it
// allocate that much, and where the file ends early (a blob file cut short)
// it goes on with bytes it never read.
#include "pxlib.h"

#include <cstdint>
#include <vector>

namespace tabulon {

// Watches the reads of an attached blob file of `fileSize` bytes: a single
// blob whose header states more bytes than the file holds after it is shown
// to pxlib with a size of 0, which pxlib refuses as not the size it expects,
// and the reason goes to the document's error handler; what a read cannot
// get from the file is filled with zeros and noted.
void watchBlobReads(pxblob_t* blob, uint64_t fileSize);
// Ends the watch, before the blob file is released.
void forgetBlobReads(pxblob_t* blob);

// What went wrong with the blob reads on this thread since the last call:
// whether anything did (a read came up short, or a header was shown with a
// size of 0), and the buffers that short reads filled.
struct BlobReadFaults {
  bool any = false;
  std::vector<const void*> buffers;

  bool filled(const void* buffer) const;
};
BlobReadFaults takeBlobReadFaults();

}  // namespace tabulon
