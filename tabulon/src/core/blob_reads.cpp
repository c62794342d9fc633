#include "blob_reads.h"

#include <atomic>
#include <cstring>

namespace tabulon {

namespace {

using BlobRead = size_t (*)(pxblob_t*, pxstream_t*, size_t, void*);

// pxlib's own read function, the same for every blob file it attaches.
std::atomic<BlobRead> pxlibRead{nullptr};
// Documents are read on the thread that calls the add-on, one call at a time.
thread_local bool shortRead = false;

size_t readFilled(pxblob_t* blob, pxstream_t* stream, size_t size, void* buffer) {
  const size_t got = pxlibRead.load()(blob, stream, size, buffer);
  if (got < size) {
    std::memset(static_cast<char*>(buffer) + got, 0, size - got);
    shortRead = true;
  }
  return got;
}

}  // namespace

void watchBlobReads(pxblob_t* blob) {
  pxlibRead.store(blob->read);
  blob->read = readFilled;
}

bool takeShortBlobRead() {
  const bool taken = shortRead;
  shortRead = false;
  return taken;
}

}  // namespace tabulon
