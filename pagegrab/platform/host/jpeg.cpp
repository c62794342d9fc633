// JPEG through libjpeg-turbo. The library's default error handler ends the
// process, so every entry point installs one that jumps back with setjmp, and
// warnings are kept off standard error, which carries the program's status lines.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#include "images.h"

namespace platform::images {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

extern "C" void jumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

extern "C" void ignoreMessage(j_common_ptr) {}

void installErrorManager(jpeg_common_struct& info, ErrorManager& errors) {
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpOnError;
  errors.pub.output_message = ignoreMessage;
}

// Gray is the luma of ITU-R BT.601, Y = 0.299 R + 0.587 G + 0.114 B: exactly
// what a YCbCr JPEG keeps in its first component, and what libjpeg computes
// for RGB JPEGs, so both decode straight to gray. CMYK and YCCK JPEGs decode
// to CMYK and go through RGB first (R = (255 - C)(255 - K) / 255, likewise G
// from M and B from Y). Files with an Adobe marker store inverted samples
// (255 = no ink), which then stand for 255 - C and so on directly.
std::uint8_t grayFromCmyk(const std::uint8_t* cmyk, bool inverted) {
  auto ink = [inverted](std::uint8_t sample) { return inverted ? 255 - sample : sample; };
  const int k = 255 - ink(cmyk[3]);
  const int r = (255 - ink(cmyk[0])) * k / 255;
  const int g = (255 - ink(cmyk[1])) * k / 255;
  const int b = (255 - ink(cmyk[2])) * k / 255;
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

class FileJpegSource final : public JpegSource {
 public:
  explicit FileJpegSource(std::FILE* file) : file_(file) {
    installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&info_), errors_);
    jpeg_create_decompress(&info_);
    jpeg_stdio_src(&info_, file_);
  }
  ~FileJpegSource() override {
    jpeg_destroy_decompress(&info_);
    std::fclose(file_);
  }
  FileJpegSource(const FileJpegSource&) = delete;
  FileJpegSource& operator=(const FileJpegSource&) = delete;

  bool readHeader() {
    if (setjmp(errors_.jump)) return false;
    return jpeg_read_header(&info_, TRUE) == JPEG_HEADER_OK;
  }

  std::size_t width() const override { return info_.image_width; }
  std::size_t height() const override { return info_.image_height; }

  bool drawGray(std::uint8_t* buffer) override {
    const bool cmyk = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    info_.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    std::vector<std::uint8_t> cmykRow(cmyk ? width() * 4 : 0);
    if (setjmp(errors_.jump)) return false;
    jpeg_start_decompress(&info_);
    while (info_.output_scanline < info_.output_height) {
      std::uint8_t* grayRow = buffer + static_cast<std::size_t>(info_.output_scanline) * width();
      JSAMPROW row = cmyk ? cmykRow.data() : grayRow;
      jpeg_read_scanlines(&info_, &row, 1);
      if (cmyk) {
        for (std::size_t x = 0; x < width(); ++x) grayRow[x] = grayFromCmyk(&cmykRow[x * 4], info_.saw_Adobe_marker);
      }
    }
    jpeg_finish_decompress(&info_);
    return true;
  }

 private:
  std::FILE* file_;
  jpeg_decompress_struct info_{};
  ErrorManager errors_{};
};

bool compress(std::FILE* file, const Image& image, int quality) {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&info), errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  switch (image.colorSpace) {
    case ColorSpace::Gray: info.input_components = 1; info.in_color_space = JCS_GRAYSCALE; break;
    case ColorSpace::RGB: info.input_components = 3; info.in_color_space = JCS_RGB; break;
    case ColorSpace::CMYK: info.input_components = 4; info.in_color_space = JCS_CMYK; break;
  }
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = image.width * static_cast<std::size_t>(info.input_components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(image.pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

std::size_t componentsOf(ColorSpace space) {
  return space == ColorSpace::Gray ? 1 : space == ColorSpace::RGB ? 3 : 4;
}

}  // namespace

std::unique_ptr<JpegSource> openJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  auto source = std::make_unique<FileJpegSource>(file);
  if (!source->readHeader()) return nullptr;
  return source;
}

WriteResult writeJpeg(const std::string& path, const Image& image, double quality) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != image.width * image.height * componentsOf(image.colorSpace)) {
    return WriteResult::CannotWrite;
  }
  // Written beside the destination and renamed over it, so a failed write
  // never leaves a half-written page behind.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return WriteResult::CannotOpenDestination;
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temporary.c_str());
    return WriteResult::CannotOpenDestination;
  }
  const int level = static_cast<int>(std::lround(std::fmin(std::fmax(quality, 0.01), 1.0) * 100));
  bool written = compress(file, image, level);
  written = std::fflush(file) == 0 && written;
  written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return WriteResult::CannotWrite;
  }
  return WriteResult::Ok;
}

}  // namespace platform::images
