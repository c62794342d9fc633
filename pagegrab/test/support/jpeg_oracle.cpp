/*
 * Decodes a JPEG file into 8-bit gray with libjpeg, and measures how much of the result is light.
 * decodeJpeg opens the file, passes it to decodeInto, closes it, and turns any failure into an
 * empty optional. decodeInto sends libjpeg's fatal errors back to its own setjmp point through a
 * longjmp and silences the library's messages.
 */
#include "jpeg_oracle.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pagegrab::test {

namespace {

// pub must stay the first member, because info->err points at it and jumpBack casts that pointer
// back to the whole struct.
struct JumpingErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg calls error_exit on a fatal error and expects it not to return, so the handler jumps
// back into decodeInto.
extern "C" void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1); }
extern "C" void stayQuiet(j_common_ptr) {}

// Decodes with libjpeg directly, apart from the program's own reader.
bool decodeInto(std::FILE* file, DecodedJpeg& decoded) {
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpBack;
  errors.pub.output_message = stayQuiet;
  // setjmp returns 0 on the first pass and 1 after jumpBack; destroying the decompressor frees
  // what libjpeg had allocated before the failure.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  decoded.width = info.image_width;
  decoded.height = info.image_height;
  decoded.components = info.num_components;
  // Slot 0 may hold no table, in which case 0 is recorded.
  decoded.firstLuminanceQuantizer = info.quant_tbl_ptrs[0] ? info.quant_tbl_ptrs[0]->quantval[0] : 0;
  // Asking for gray output makes libjpeg convert colour input, so the buffer needs exactly one
  // byte per pixel.
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  decoded.gray.resize(decoded.width * decoded.height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = decoded.gray.data() + static_cast<std::size_t>(info.output_scanline) * decoded.width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<DecodedJpeg> decodeJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  DecodedJpeg decoded;
  const bool ok = decodeInto(file, decoded);
  std::fclose(file);
  if (!ok) return std::nullopt;
  return decoded;
}

double whiteShare(const DecodedJpeg& image) {
  std::size_t white = 0;
  // A value of 128 or more counts as white; an empty image gives 0 rather than dividing by zero.
  for (unsigned char value : image.gray) white += value >= 128;
  return image.gray.empty() ? 0 : static_cast<double>(white) / static_cast<double>(image.gray.size());
}

}  // namespace pagegrab::test
