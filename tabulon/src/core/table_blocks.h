#pragma once
// The data blocks of a table as pxlib reads them: decrypted with the table's
// key when it has one, which only pxlib knows how to do.
#include "pxlib.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "read_stream.h"

namespace tabulon {

// pxlib follows the chain of data blocks as it opens a table, before anything
// can check it. This opens the table in a document of its own that pxlib is
// told holds no records, so that it walks no block, and reads blocks through
// that document's stream.
class TableBlocks {
 public:
  // Null when pxlib cannot open the table.
  static std::unique_ptr<TableBlocks> open(int fd);
  ~TableBlocks();
  TableBlocks(const TableBlocks&) = delete;
  TableBlocks& operator=(const TableBlocks&) = delete;

  // The bytes [offset, offset + length) as pxlib reads them, or nothing when
  // they are not all there.
  std::optional<std::vector<uint8_t>> read(uint64_t offset, size_t length) const;

 private:
  TableBlocks(pxdoc_t* doc, FilePtr file) : doc_(doc), file_(std::move(file)) {}

  pxdoc_t* doc_;
  FilePtr file_;
};

}  // namespace tabulon
