/*
 * Builds a synthetic page by computing one gray value per pixel from the page's pattern. Each
 * value is written once per component of the requested colour space, rows top to bottom.
 */
#include "page_image.h"

#include <algorithm>

namespace platform::sim {
namespace {

std::uint8_t grayAt(const PageConfig& page, std::size_t x, std::size_t y) {
  switch (page.pattern) {
    case Pattern::Gradient:
      // Dark to light across each row: on a page 101 wide, x = 50 gives 50 * 255 / 100 = 127. A
      // page one pixel wide is all 255, which avoids dividing by zero.
      return static_cast<std::uint8_t>(page.width > 1 ? x * 255 / (page.width - 1) : 255);
    case Pattern::Solid:
      return static_cast<std::uint8_t>(std::clamp(page.gray, 0, 255));
    case Pattern::Checker:
      // Squares of 8 by 8 pixels, black where the square indices add up to an even number, so the
      // top-left square is black.
      return ((x / 8 + y / 8) % 2) ? 255 : 0;
  }
  return 0;
}

}  // namespace

images::Image makePageImage(const PageConfig& page, images::ColorSpace space) {
  images::Image image;
  image.width = page.width;
  image.height = page.height;
  image.colorSpace = space;
  const std::size_t components = space == images::ColorSpace::Gray ? 1 : space == images::ColorSpace::RGB ? 3 : 4;
  image.pixels.reserve(page.width * page.height * components);
  for (std::size_t y = 0; y < page.height; ++y) {
    for (std::size_t x = 0; x < page.width; ++x) {
      const std::uint8_t gray = grayAt(page, x, y);
      switch (space) {
        case images::ColorSpace::Gray: image.pixels.push_back(gray); break;
        case images::ColorSpace::RGB: image.pixels.insert(image.pixels.end(), {gray, gray, gray}); break;
        // Adobe CMYK: no cyan, magenta or yellow ink, black ink for the gray.
        case images::ColorSpace::CMYK: image.pixels.insert(image.pixels.end(), {255, 255, 255, gray}); break;
      }
    }
  }
  return image;
}

}  // namespace platform::sim
