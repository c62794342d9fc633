// Reading and writing JPEG files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::images {

enum class ColorSpace { Gray, RGB, CMYK };

struct Image {
  std::size_t width = 0;
  std::size_t height = 0;
  ColorSpace colorSpace = ColorSpace::Gray;
  // Interleaved samples, rows top to bottom. CMYK samples follow the Adobe
  // convention of JPEG files: 255 means no ink.
  std::vector<std::uint8_t> pixels;
};

// An opened JPEG whose header has been read.
class JpegSource {
 public:
  virtual ~JpegSource() = default;
  virtual std::size_t width() const = 0;
  virtual std::size_t height() const = 0;
  // Decodes the image as 8-bit gray into `buffer` (width x height bytes).
  virtual bool drawGray(std::uint8_t* buffer) = 0;
};

// Null when the file cannot be opened or is no JPEG.
std::unique_ptr<JpegSource> openJpeg(const std::string& path);

enum class WriteResult { Ok, CannotOpenDestination, CannotWrite };

// Writes `image` as JPEG at `quality` (0 to 1). The file appears at `path`
// only when it was written completely.
WriteResult writeJpeg(const std::string& path, const Image& image, double quality);

}  // namespace platform::images
