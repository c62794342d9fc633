/*
 * Thresholds a JPEG scan in place. The page is decoded into an 8-bit gray buffer, each pixel
 * becomes 0 or 255, and the result overwrites the same path. Each failure writes one stderr line
 * and returns, leaving the file as it was.
 */
#include "binarize.h"

#include <algorithm>
#include <new>

#include "images.h"
#include "output.h"

namespace pagegrab {

void binarizeTextScan(const std::string& path, long long threshold) {
  const long long level = std::clamp(threshold, 0LL, 255LL);
  namespace images = platform::images;
  images::Image page;
  {
    const auto source = images::openJpeg(path);
    if (!source) {
      writeStderr("threshold: failed to read scan for binarization");
      return;
    }
    page.width = source->width();
    page.height = source->height();
    page.colorSpace = images::ColorSpace::Gray;
    try {
      page.pixels.assign(page.width * page.height, 0);
    } catch (const std::bad_alloc&) {
      writeStderr("threshold: failed to create grayscale context");
      return;
    }
    if (!source->drawGray(page.pixels.data())) {
      writeStderr("threshold: failed to read scan for binarization");
      return;
    }
  }
  // Example at level 165: gray 165 becomes 255 and 164 becomes 0.
  for (auto& value : page.pixels) value = value >= level ? 255 : 0;
  switch (images::writeJpeg(path, page, 0.9)) {
    case images::WriteResult::Ok:
      writeStderr("threshold: applied client-side binarization at " + std::to_string(level));
      break;
    case images::WriteResult::CannotOpenDestination:
      writeStderr("threshold: failed to open destination for binarized image");
      break;
    case images::WriteResult::CannotWrite:
      writeStderr("threshold: failed to write binarized image");
      break;
  }
}

}  // namespace pagegrab
