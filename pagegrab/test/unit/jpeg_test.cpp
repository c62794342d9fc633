/*
 * Tests the JPEG reader and writer in platform::images and the page generator. decodeGray opens a
 * file with openJpeg and draws it into a width-by-height gray buffer. solid builds an Image that
 * repeats one pixel. The tests check that every colour space decodes to its luma, that non-JPEG
 * files fail with a null result while a cut file still decodes, that failed writes leave the
 * destination and folder untouched, and that the gradient runs from 0 to 255.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "images.h"
#include "page_image.h"
#include "temp_folder.h"

namespace platform::images {
namespace {

using pagegrab::test::TempFolder;

// An empty vector stands for any failure, and callers catch it through the size check.
std::vector<std::uint8_t> decodeGray(const std::string& path) {
  auto source = openJpeg(path);
  if (!source) return {};
  std::vector<std::uint8_t> gray(source->width() * source->height());
  if (!source->drawGray(gray.data())) return {};
  return gray;
}

// The pixel must hold one byte per channel of the space: 1 for Gray, 3 for RGB, 4 for CMYK.
Image solid(ColorSpace space, std::vector<std::uint8_t> pixel, std::size_t width = 16, std::size_t height = 8) {
  Image image{width, height, space, {}};
  for (std::size_t i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(Jpeg, EveryColourSpaceDecodesToItsGrayLuma) {
  TempFolder folder;
  struct Case {
    Image image;
    int gray;
  };
  const Case cases[] = {
      {solid(ColorSpace::Gray, {200}), 200},
      {solid(ColorSpace::RGB, {255, 0, 0}), 76},       // 0.299 * 255
      {solid(ColorSpace::RGB, {0, 0, 255}), 29},       // 0.114 * 255
      {solid(ColorSpace::CMYK, {255, 255, 255, 100}), 100},  // black ink only
      {solid(ColorSpace::CMYK, {0, 255, 255, 255}), 179},    // full cyan: G and B remain
  };
  for (const Case& c : cases) {
    const std::string path = folder / "page.jpg";
    // The highest quality keeps a solid colour within the tolerance of 3.
    ASSERT_EQ(writeJpeg(path, c.image, 1.0), WriteResult::Ok);
    const auto gray = decodeGray(path);
    ASSERT_EQ(gray.size(), 16u * 8u);
    EXPECT_NEAR(gray[0], c.gray, 3) << "colour space " << static_cast<int>(c.image.colorSpace);
  }
}

TEST(Jpeg, FilesThatAreNoJpegFailWithoutEndingTheProcess) {
  TempFolder folder;
  EXPECT_EQ(openJpeg(folder / "missing.jpg"), nullptr);
  std::ofstream(folder / "text.jpg") << "this is no JPEG";
  EXPECT_EQ(openJpeg(folder / "text.jpg"), nullptr);
  std::ofstream(folder / "empty.jpg");
  EXPECT_EQ(openJpeg(folder / "empty.jpg"), nullptr);

  // A valid header whose data is cut: libjpeg warns and fills, it never exits.
  sim::PageConfig page;
  page.width = page.height = 256;
  page.pattern = sim::Pattern::Checker;
  ASSERT_EQ(writeJpeg(folder / "whole.jpg", sim::makePageImage(page, ColorSpace::Gray), 0.9), WriteResult::Ok);
  std::ifstream whole(folder / "whole.jpg", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(whole), {});
  // The first half still holds the header, so opening succeeds and only drawing reaches the cut.
  std::ofstream(folder / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  auto cut = openJpeg(folder / "cut.jpg");
  ASSERT_NE(cut, nullptr);
  std::vector<std::uint8_t> gray(cut->width() * cut->height());
  // drawGray still reports success on the truncated data.
  EXPECT_TRUE(cut->drawGray(gray.data()));
}

TEST(Jpeg, WriteFailuresLeaveTheDestinationAlone) {
  TempFolder folder;
  EXPECT_EQ(writeJpeg(folder / "no/such/folder/page.jpg", solid(ColorSpace::Gray, {1}), 0.9),
            WriteResult::CannotOpenDestination);
  std::ofstream(folder / "page.jpg") << "old";
  Image wrongSize = solid(ColorSpace::RGB, {1, 2, 3});
  // Dropping one byte leaves the pixel data one short of 16 × 8 × 3.
  wrongSize.pixels.pop_back();
  EXPECT_EQ(writeJpeg(folder / "page.jpg", wrongSize, 0.9), WriteResult::CannotWrite);
  // Too wide for JPEG: libjpeg refuses it part-way.
  EXPECT_EQ(writeJpeg(folder / "page.jpg", solid(ColorSpace::Gray, {1}, 70000, 1), 0.9), WriteResult::CannotWrite);
  // After three failed writes, the earlier content is still there.
  std::ifstream old(folder / "page.jpg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  // The folder holds only page.jpg, so failed writes leave no partial or extra files behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 1);
}

TEST(PageImage, GradientRunsFromBlackToWhite) {
  sim::PageConfig page;
  page.width = 256;
  page.height = 2;
  const Image image = sim::makePageImage(page, ColorSpace::Gray);
  // On a 256-wide gradient, pixel x of the first row has value x.
  EXPECT_EQ(image.pixels.front(), 0);
  EXPECT_EQ(image.pixels[255], 255);
  EXPECT_EQ(image.pixels[128], 128);
}

}  // namespace
}  // namespace platform::images
