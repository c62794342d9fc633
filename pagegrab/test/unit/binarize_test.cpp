/*
 * Tests binarizeTextScan, which thresholds a JPEG page in place and reports on stderr in one line.
 * Pages are made by makePageImage and written with writeJpeg. The results are read back with the
 * separate libjpeg decoder through whiteShareOf, so the program's own reader plays no part in the
 * check. The cases cover splitting and clamping the threshold, CMYK input, a page that is no JPEG,
 * and a replacement file that cannot be opened.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "binarize.h"
#include "images.h"
#include "jpeg_oracle.h"
#include "page_image.h"
#include "temp_folder.h"

namespace pagegrab {
namespace {

namespace images = platform::images;
using test::TempFolder;

// The written page decoded apart from the program's reader; -1 when unreadable.
double whiteShareOf(const std::string& path) {
  const auto page = test::decodeJpeg(path);
  return page ? test::whiteShare(*page) : -1;
}

// A 256-pixel-wide gradient gives one gray level per column. Quality 0.95 keeps the levels near
// enough for the 0.02 tolerance. EXPECT rather than ASSERT is used because this helper returns a
// value.
std::string gradientPage(const TempFolder& folder, images::ColorSpace space) {
  platform::sim::PageConfig page;
  page.width = 256;
  page.height = 16;
  const std::string path = folder / "page.jpg";
  EXPECT_EQ(images::writeJpeg(path, platform::sim::makePageImage(page, space), 0.95), images::WriteResult::Ok);
  return path;
}

TEST(BinarizeTextScan, ThresholdSplitsTheGradientAndIsClamped) {
  struct Case {
    long long threshold;
    double white;
  };
  // Pixels at or above the threshold turn white: (256 - t) of 256 columns.
  for (const Case c : {Case{165, 91 / 256.0}, Case{128, 0.5}, Case{300, 0.0}, Case{-10, 1.0}, Case{0, 1.0}}) {
    TempFolder folder;
    const std::string path = gradientPage(folder, images::ColorSpace::RGB);
    // The report is printed during the call, so capturing has to start before it.
    testing::internal::CaptureStderr();
    binarizeTextScan(path, c.threshold);
    const std::string line = testing::internal::GetCapturedStderr();
    // Out-of-range thresholds are reported after clamping: 300 is reported as 255 and -10 as 0.
    // With 165, columns 165 to 255 turn white, which is 91 of 256 columns, about 0.355.
    const long long clamped = std::min(255LL, std::max(0LL, c.threshold));
    EXPECT_EQ(line, "threshold: applied client-side binarization at " + std::to_string(clamped) + "\n");
    EXPECT_NEAR(whiteShareOf(path), c.white, 0.02) << "threshold " << c.threshold;
  }
}

// A CMYK gradient must split at the same point as a gray one, about half white at 128.
TEST(BinarizeTextScan, CmykPagesBecomeGrayFirst) {
  TempFolder folder;
  const std::string path = gradientPage(folder, images::ColorSpace::CMYK);
  testing::internal::CaptureStderr();
  binarizeTextScan(path, 128);
  // This captures the report only to discard it.
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(whiteShareOf(path), 0.5, 0.02);
}

TEST(BinarizeTextScan, UnreadablePageIsLeftAsItWas) {
  TempFolder folder;
  std::ofstream(folder / "page.jpg") << "this is no JPEG";
  testing::internal::CaptureStderr();
  binarizeTextScan(folder / "page.jpg", 165);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "threshold: failed to read scan for binarization\n");
  // The page must keep its bytes unchanged after a failed read.
  std::ifstream page(folder / "page.jpg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(page), {}), "this is no JPEG");
}

TEST(BinarizeTextScan, DestinationThatCannotBeOpenedIsReported) {
  TempFolder folder;
  // The replacement is written beside the page under a longer name, which
  // cannot exist when the page's own name is already close to the limit.
  const std::string path = folder / (std::string(250, 'p') + ".jpg");
  // The page is written under a short name and then renamed, so that only binarizeTextScan runs
  // into the name-length limit.
  platform::sim::PageConfig page;
  ASSERT_EQ(images::writeJpeg(folder / "short.jpg", platform::sim::makePageImage(page, images::ColorSpace::Gray), 0.9),
            images::WriteResult::Ok);
  std::filesystem::rename(folder / "short.jpg", path);
  // The size is recorded to show that the page is left as it was.
  const auto before = std::filesystem::file_size(path);
  testing::internal::CaptureStderr();
  binarizeTextScan(path, 165);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "threshold: failed to open destination for binarized image\n");
  EXPECT_EQ(std::filesystem::file_size(path), before);
}

}  // namespace
}  // namespace pagegrab
