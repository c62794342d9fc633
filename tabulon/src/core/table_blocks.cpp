#include "table_blocks.h"

namespace tabulon {

namespace {

// Header fields that send pxlib along the chain of blocks: the record count
// (0x06, four bytes) and the first and last block numbers (0x0E, 0x10).
const std::vector<ByteRange> kChainFields = {{0x06, 4}, {0x0E, 4}};

// The probe's messages are about the edited header, not the host's table.
void silent(pxdoc_t*, int, const char*, void*) {}

}  // namespace

std::unique_ptr<TableBlocks> TableBlocks::open(int fd) {
  // The file as pxlib sees it, with the chain fields of its header read as zeros.
  FilePtr file = openReadStream(fd, ReadStreamOptions{/*seekToEnd=*/true, kChainFields});
  if (!file) return nullptr;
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
