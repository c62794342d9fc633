#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace tabulon {

// Reads parts of an opened file for the structure checks: its size and
// little-endian fields of byte ranges that lie inside it.
class FileReader {
 public:
  // Reads through `fd` at offsets of its own, without taking it over.
  explicit FileReader(int fd);

  uint64_t size() const { return size_; }
  // The bytes [offset, offset + length), or nothing when they are not all there.
  std::optional<std::vector<uint8_t>> read(uint64_t offset, size_t length) const;

 private:
  int fd_;
  uint64_t size_ = 0;
};

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace tabulon
