#include "pxlib.h"

#include <vector>

#include "file_checks.h"
#include "file_reader.h"
#include "table_blocks.h"

namespace tabulon {

namespace {

constexpr size_t kFixedHeaderSize = 0x58;
constexpr unsigned kBlockHeaderSize = 6;
constexpr unsigned kBcdStorageSize = 17;

// Paradox 4 to 7 (file versions 5 to 12) give tables and some index files an
// extended header, and the field definitions follow it. pxlib reads every
// other version it knows (3 to 15) without one, so the check must too.
size_t fieldInfoOffset(uint8_t fileVersion, uint8_t fileType) {
  const bool extended = fileVersion >= 5 && fileVersion <= 12 &&
                        (fileType == 0 || fileType == 2 || fileType == 3 || fileType == 5 ||
                         fileType == 6 || fileType == 8);
  return extended ? 0x78 : 0x58;
}

bool isTable(uint8_t fileType) {
  return fileType == pxfFileTypIndexDB || fileType == pxfFileTypNonIndexDB;
}

// Bytes that a field of this type takes in a record, or 0 when the length
// byte of its definition is impossible for the type.
unsigned storageSize(uint8_t type, uint8_t length) {
  switch (type) {
    case pxfAlpha:
    case pxfBytes:
      return length;
    case pxfDate:
    case pxfLong:
    case pxfTime:
    case pxfAutoInc:
      return length == 4 ? 4 : 0;
    case pxfShort:
      return length == 2 ? 2 : 0;
    case pxfCurrency:
    case pxfNumber:
    case pxfTimestamp:
      return length == 8 ? 8 : 0;
    case pxfLogical:
      return length == 1 ? 1 : 0;
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
      // A 10-byte blob reference after at least one byte kept in the record.
      return length > 10 ? length : 0;
    case pxfBCD:
      // The length byte holds the number of decimals.
      return length <= 32 ? kBcdStorageSize : 0;
    default:
      return length;
  }
}

bool isBlockSizeCode(uint8_t code) {
  return code == 1 || code == 2 || code == 3 || code == 4 || code == 8 || code == 16 ||
         code == 32;
}

std::string text(unsigned value) { return std::to_string(value); }

}  // namespace

std::optional<std::string> tableDamage(int fd) {
  const FileReader file(fd);
  const auto fixed = file.read(0, kFixedHeaderSize);
  if (!fixed) return "the file is shorter than a table header";
  const uint8_t* header = fixed->data();
  const unsigned recordSize = le16(header + 0x00);
  const unsigned headerSize = le16(header + 0x02);
  const uint8_t fileType = header[0x04];
  const uint8_t blockSizeCode = header[0x05];
  const uint32_t numRecords = le32(header + 0x06);
  const unsigned usedBlocks = le16(header + 0x0A);
  const unsigned fileBlocks = le16(header + 0x0C);
  const unsigned firstBlock = le16(header + 0x0E);
  const unsigned lastBlock = le16(header + 0x10);
  const unsigned numFields = le16(header + 0x21);
  const uint8_t fileVersion = header[0x39];

  // pxlib refuses other versions and types only after it has taken the file
  // halfway in, which leaves the document unfit for another table.
  if (fileVersion < 3 || fileVersion > 15)
    return "the file version " + text(fileVersion) + " is not one of Paradox's";
  if (fileType > pxfFileTypIncSecIndexG)
    return "the file type " + text(fileType) + " is not one of Paradox's";
  if (recordSize == 0) return "the record size is 0";
  if (numFields == 0) return "the table declares no fields";
  const size_t fieldInfo = fieldInfoOffset(fileVersion, fileType);
  if (headerSize < fieldInfo + 2 * numFields)
    return "a header of " + text(headerSize) + " bytes cannot hold " + text(numFields) +
           " field definitions";
  if (headerSize > file.size())
    return "the header size " + text(headerSize) + " exceeds the file size " +
           std::to_string(file.size());
  if (!isBlockSizeCode(blockSizeCode))
    return "the block size code " + text(blockSizeCode) + " is not a Paradox block size";
  const unsigned blockSize = blockSizeCode * 1024u;
  if (recordSize > blockSize - kBlockHeaderSize)
    return "records of " + text(recordSize) + " bytes do not fit in blocks of " +
           text(blockSize) + " bytes";

  const auto fields = file.read(fieldInfo, 2 * numFields);
  if (!fields) return "the field definitions lie beyond the end of the file";
  unsigned fieldBytes = 0;
  for (unsigned i = 0; i < numFields; ++i) {
    const uint8_t type = (*fields)[2 * i];
    const uint8_t length = (*fields)[2 * i + 1];
    const unsigned size = storageSize(type, length);
    if (size == 0)
      return "field " + text(i) + " of type " + text(type) + " has the impossible length " +
             text(length);
    fieldBytes += size;
  }
  if (isTable(fileType) && fieldBytes != recordSize)
    return "the fields take " + text(fieldBytes) + " bytes but records are " +
           text(recordSize) + " bytes long";

  const uint64_t blocksEnd = headerSize + static_cast<uint64_t>(fileBlocks) * blockSize;
  if (blocksEnd > file.size())
    return "the header counts " + text(fileBlocks) + " blocks of " + text(blockSize) +
           " bytes, more than the file holds";
  if (usedBlocks > fileBlocks || firstBlock > fileBlocks || lastBlock > fileBlocks)
    return "the header names a block beyond the file's " + text(fileBlocks) + " blocks";
  const unsigned recordsPerBlock = (blockSize - kBlockHeaderSize) / recordSize;
  if (numRecords > static_cast<uint64_t>(fileBlocks) * recordsPerBlock)
    return "the header counts " + std::to_string(numRecords) + " records, more than " +
           text(fileBlocks) + " blocks hold";

  // Follow the chain of data blocks as pxlib does, through pxlib so that the
  // blocks of an encrypted table are decrypted: every link must stay in the
  // file, visit a block once and describe a whole number of records.
  const auto blocks = TableBlocks::open(fd);
  if (!blocks) return "pxlib cannot read its header";
  std::vector<bool> visited(fileBlocks + 1, false);
  for (unsigned block = firstBlock; block != 0;) {
    if (block > fileBlocks)
      return "a block links to block " + text(block) + " beyond the file's " +
             text(fileBlocks) + " blocks";
    if (visited[block]) return "the chain of blocks loops at block " + text(block);
    visited[block] = true;
    const auto blockHeader =
        blocks->read(headerSize + static_cast<uint64_t>(block - 1) * blockSize, kBlockHeaderSize);
    if (!blockHeader) return "block " + text(block) + " lies beyond the end of the file";
    const int lastRecordOffset = static_cast<int16_t>(le16(blockHeader->data() + 4));
    const int bytes = lastRecordOffset + static_cast<int>(recordSize);
    if (bytes < 0 || bytes % static_cast<int>(recordSize) != 0 ||
        bytes > static_cast<int>(recordsPerBlock * recordSize))
      return "block " + text(block) + " claims records up to offset " +
             std::to_string(lastRecordOffset) + ", which does not fit its records";
    block = le16(blockHeader->data());
  }
  return std::nullopt;
}

}  // namespace tabulon
