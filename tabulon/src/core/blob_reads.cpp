#include "blob_reads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tabulon {

namespace {

using BlobRead = size_t (*)(pxblob_t*, pxstream_t*, size_t, void*);
using BlobSeek = int (*)(pxblob_t*, pxstream_t*, long, int);

// pxlib's own stream functions, the same for every blob file it attaches.
std::atomic<BlobRead> pxlibRead{nullptr};
std::atomic<BlobSeek> pxlibSeek{nullptr};

// pxlib reads a single blob as: a seek to its block, 3 bytes (the type 2 of
// a single blob, and its chunks), 6 bytes (its size, modification number),
// then the size it allocated.
constexpr unsigned char kSingleBlob = 2;
constexpr size_t kTypeRead = 3;
constexpr size_t kSizeRead = 6;
constexpr uint64_t kHeaderSize = kTypeRead + kSizeRead;

struct Watch {
  uint64_t fileSize;
  // Where the last seek went, and how far pxlib has read a single blob's header there.
  long headerAt = -1;
  bool singleBlob = false;
};

std::mutex watchesLock;
std::unordered_map<const pxblob_t*, Watch> watches;

// Documents are read on the thread that calls the add-on, one call at a time.
thread_local BlobReadFaults faults;

void report(pxblob_t* blob, const std::string& message) {
  pxdoc_t* doc = blob->pxdoc;
  if (doc != nullptr && doc->errorhandler != nullptr)
    doc->errorhandler(doc, PX_RuntimeError, message.c_str(), doc->errorhandler_user_data);
}

// A single blob's size field that runs past the end of the file reads as 0.
void checkHeader(pxblob_t* blob, size_t size, void* buffer) {
  uint64_t fileSize = 0;
  long headerAt = -1;
  {
    const std::lock_guard<std::mutex> lock(watchesLock);
    const auto watch = watches.find(blob);
    if (watch == watches.end()) return;
    Watch& state = watch->second;
    if (size == kTypeRead) {
      state.singleBlob = state.headerAt >= 0 && static_cast<unsigned char*>(buffer)[0] == kSingleBlob;
      return;
    }
    if (size != kSizeRead || !state.singleBlob) {
      state.headerAt = -1;
      state.singleBlob = false;
      return;
    }
    fileSize = state.fileSize;
    headerAt = state.headerAt;
    state.headerAt = -1;
    state.singleBlob = false;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  const uint64_t stated = static_cast<uint64_t>(bytes[0]) | static_cast<uint64_t>(bytes[1]) << 8 |
                          static_cast<uint64_t>(bytes[2]) << 16 | static_cast<uint64_t>(bytes[3]) << 24;
  if (static_cast<uint64_t>(headerAt) + kHeaderSize + stated <= fileSize) return;
  std::memset(bytes, 0, 4);
  faults.any = true;
  report(blob, "Blob file: the blob at offset " + std::to_string(headerAt) + " states " +
                   std::to_string(stated) + " bytes, which runs past the end of the blob file");
}

size_t readChecked(pxblob_t* blob, pxstream_t* stream, size_t size, void* buffer) {
  const size_t got = pxlibRead.load()(blob, stream, size, buffer);
  if (got < size) {
    std::memset(static_cast<char*>(buffer) + got, 0, size - got);
    faults.any = true;
    faults.buffers.push_back(buffer);
  }
  checkHeader(blob, size, buffer);
  return got;
}

int seekNoted(pxblob_t* blob, pxstream_t* stream, long offset, int whence) {
  {
    const std::lock_guard<std::mutex> lock(watchesLock);
    const auto watch = watches.find(blob);
    if (watch != watches.end()) {
      watch->second.headerAt = whence == SEEK_SET ? offset : -1;
      watch->second.singleBlob = false;
    }
  }
  return pxlibSeek.load()(blob, stream, offset, whence);
}

}  // namespace

void watchBlobReads(pxblob_t* blob, uint64_t fileSize) {
  {
    const std::lock_guard<std::mutex> lock(watchesLock);
    watches[blob] = Watch{fileSize};
  }
  pxlibRead.store(blob->read);
  pxlibSeek.store(blob->seek);
  blob->read = readChecked;
  blob->seek = seekNoted;
}

void forgetBlobReads(pxblob_t* blob) {
  const std::lock_guard<std::mutex> lock(watchesLock);
  watches.erase(blob);
}

bool BlobReadFaults::filled(const void* buffer) const {
  return std::find(buffers.begin(), buffers.end(), buffer) != buffers.end();
}

BlobReadFaults takeBlobReadFaults() {
  BlobReadFaults taken = std::move(faults);
  faults = BlobReadFaults();
  return taken;
}

}  // namespace tabulon
