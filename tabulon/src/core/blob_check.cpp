/*
 * Checks a blob file's block structure without decoding blobs and returns a description of the
 * first damage found, or nullopt. blobDamage checks the header block, then walks from the offset
 * in the header's chunk count, one block at a time. It checks each block's type and chunk count,
 * then the extent of any blob it holds. For sub-allocated blocks, it hands the index to
 * subAllocatedDamage.
 */
#include <algorithm>

#include "file_checks.h"
#include "file_reader.h"

namespace tabulon {

namespace {

constexpr uint64_t kChunkSize = 4096;
constexpr uint8_t kHeaderBlock = 0;
constexpr uint8_t kSingleBlobBlock = 2;
constexpr uint8_t kSubAllocatedBlock = 3;
constexpr uint8_t kFreeBlock = 4;
constexpr size_t kSingleBlobHeader = 9;
// A sub-allocated block indexes up to 64 small blobs, five bytes each:
// offset and length in 16-byte units, modification number, length modulo 16.
constexpr size_t kSubIndexOffset = 12;
constexpr size_t kSubIndexEntries = 64;
constexpr size_t kSubIndexEntrySize = 5;

std::string at(uint64_t offset) { return "the block at offset " + std::to_string(offset); }

std::optional<std::string> subAllocatedDamage(const FileReader& file, uint64_t offset,
                                              uint64_t blockBytes) {
  const auto index =
      file.read(offset + kSubIndexOffset, kSubIndexEntries * kSubIndexEntrySize);
  if (!index) return at(offset) + " is cut off inside its index";
  for (size_t i = 0; i < kSubIndexEntries; ++i) {
    const uint8_t* entry = index->data() + i * kSubIndexEntrySize;
    if (entry[0] == 0) continue;
    // Offset and length are both in 16-byte units, so an entry of 10 and 6 ends at (10 + 6) * 16 =
    // 256 bytes into the block. An offset of 0 marks an unused slot, which was skipped above.
    const uint64_t end = (entry[0] + static_cast<uint64_t>(entry[1])) * 16;
    if (end > blockBytes) return at(offset) + " indexes a blob that runs past the block";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> blobDamage(int fd) {
  const FileReader file(fd);
  const auto header = file.read(0, 3);
  // A file that has its 3 header bytes but is shorter than one 4096-byte chunk is still rejected.
  if (!header || file.size() < kChunkSize) return "the file is shorter than its header block";
  if ((*header)[0] != kHeaderBlock) return "the file does not start with a header block";

  // Blocks follow one another, each a whole number of 4 KiB chunks; only the
  // last may be cut short (pxlib's own writer leaves it unpadded).
  for (uint64_t offset = kChunkSize * le16(header->data() + 1); offset < file.size();) {
    const auto blockHeader = file.read(offset, kSingleBlobHeader);
    if (!blockHeader) return at(offset) + " is cut off inside its header";
    const uint8_t type = (*blockHeader)[0];
    const unsigned chunks = le16(blockHeader->data() + 1);
    if (type != kSingleBlobBlock && type != kSubAllocatedBlock && type != kFreeBlock)
      return at(offset) + " has the unknown type " + std::to_string(type);
    if (chunks == 0) return at(offset) + " claims no chunks";
    const uint64_t blockBytes = chunks * kChunkSize;
    // Clips the block to what the file holds: a block claiming 2 chunks (8192 bytes) with only
    // 5000 bytes left is checked against 5000. This way a blob in a cut-short last block must
    // still fit within the file.
    const uint64_t available = std::min(blockBytes, file.size() - offset);
    if (type == kSingleBlobBlock) {
      // The 9-byte block header is followed by the blob, whose size is the 32-bit field at bytes 3
      // to 6. Free blocks get only the type and chunk checks.
      const uint64_t blobEnd = kSingleBlobHeader + le32(blockHeader->data() + 3);
      if (blobEnd > available) return at(offset) + " holds a blob that runs past its end";
    } else if (type == kSubAllocatedBlock) {
      if (auto damage = subAllocatedDamage(file, offset, available)) return damage;
    }
    // Advances by the full claimed size even when the file is shorter, which ends the loop after a
    // cut-short last block.
    offset += blockBytes;
  }
  return std::nullopt;
}

}  // namespace tabulon
