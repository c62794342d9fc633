#include "table_blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tabulon {

namespace {

// Header fields that send pxlib along the chain of blocks: the record count
// (0x06, four bytes) and the first and last block numbers (0x0E, 0x10).
struct HeaderField {
  off64_t offset;
  off64_t size;
};
constexpr HeaderField kChainFields[] = {{0x06, 4}, {0x0E, 4}};

struct Cursor {
  int fd;
  off64_t position;
};

// Reads the file with the chain fields of its header read as zeros.
ssize_t readWithoutChain(void* cookie, char* buffer, size_t size) {
  auto* cursor = static_cast<Cursor*>(cookie);
  ssize_t got;
  do {
    got = pread(cursor->fd, buffer, size, cursor->position);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return got;
  for (const HeaderField& field : kChainFields) {
    const off64_t from = std::max(field.offset, cursor->position);
    const off64_t to = std::min(field.offset + field.size, cursor->position + got);
    for (off64_t at = from; at < to; ++at) buffer[at - cursor->position] = 0;
  }
  cursor->position += got;
  return got;
}

int seekCursor(void* cookie, off64_t* offset, int whence) {
  auto* cursor = static_cast<Cursor*>(cookie);
  off64_t target;
  if (whence == SEEK_SET) {
    target = *offset;
  } else if (whence == SEEK_CUR) {
    target = cursor->position + *offset;
  } else {
    struct stat info {};
    if (fstat(cursor->fd, &info) != 0) return -1;
    target = info.st_size + *offset;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  cursor->position = target;
  *offset = target;
  return 0;
}

int closeCursor(void* cookie) {
  auto* cursor = static_cast<Cursor*>(cookie);
  const int result = close(cursor->fd);
  delete cursor;
  return result;
}

// The probe's messages are about the edited header, not the host's table.
void silent(pxdoc_t*, int, const char*, void*) {}

}  // namespace

std::unique_ptr<TableBlocks> TableBlocks::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* cursor = new Cursor{fd, 0};
  const cookie_io_functions_t functions{readWithoutChain, nullptr, seekCursor, closeCursor};
  FilePtr file(fopencookie(cursor, "rb", functions));
  if (!file) {
    closeCursor(cursor);
    return nullptr;
  }
  pxdoc_t* doc = PX_new();
  if (doc == nullptr) return nullptr;
  doc->errorhandler = silent;
  if (PX_open_fp(doc, file.get()) != 0) {
    PX_delete(doc);
    return nullptr;
  }
  return std::unique_ptr<TableBlocks>(new TableBlocks(doc, std::move(file)));
}

TableBlocks::~TableBlocks() {
  PX_close(doc_);
  PX_delete(doc_);
}

std::optional<std::vector<uint8_t>> TableBlocks::read(uint64_t offset, size_t length) const {
  std::vector<uint8_t> bytes(length);
  if (doc_->seek(doc_, doc_->px_stream, static_cast<long>(offset), SEEK_SET) < 0 ||
      doc_->read(doc_, doc_->px_stream, length, bytes.data()) != length)
    return std::nullopt;
  return bytes;
}

}  // namespace tabulon
