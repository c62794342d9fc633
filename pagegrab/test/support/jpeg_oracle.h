// JPEG files decoded with libjpeg directly, apart from the program's own
// reader, to check what the program wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pagegrab::test {

// A JPEG file decoded to 8-bit gray, with its component count and the first
// entry of its luminance quantisation table (which tells the quality used).
struct DecodedJpeg {
  std::size_t width = 0;
  std::size_t height = 0;
  int components = 0;
  int firstLuminanceQuantizer = 0;
  std::vector<unsigned char> gray;
};
std::optional<DecodedJpeg> decodeJpeg(const std::string& path);
// Share of pixels that are closer to white than to black.
double whiteShare(const DecodedJpeg& image);

}  // namespace pagegrab::test
