// Page files of the scan command and the binarisation of text scans.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "images.h"
#include "scenarios.h"

namespace pagegrab::test {
namespace {

namespace fs = std::filesystem;

// Builds `count` identical page entries, each made by merged from the 256x32 size and `changes`.
json gradientPages(int count, json changes = json::object()) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back(merged({{"width", 256}, {"height", 32}}, changes));
  return list;
}

// Reads a whole file as bytes; a file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

// Keeps, in order, the standard error lines that start with "threshold:".
std::vector<std::string> thresholdLines(const RunResult& result) {
  std::vector<std::string> lines;
  for (const auto& line : result.err) {
    if (line.rfind("threshold:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Page 1 already exists as a regular file and page 2 as a link to another file; both must end up
// replaced by new regular files.
TEST(Pages, AreNumberedInArrivalOrderAndReplaceEarlierFiles) {
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", gradientPages(3)}}}})}));
  const std::string folder = run.dir() + "/new/nested";
  fs::create_directories(folder);
  std::ofstream(folder + "/page-1.jpg") << "old page";
  std::ofstream(run.dir() + "/elsewhere") << "link target";
  fs::create_symlink(run.dir() + "/elsewhere", folder + "/page-2.jpg");

  const RunResult result = run.run({"scan", "--output-base", folder + "/page"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            (std::vector<std::string>{folder + "/page-1.jpg", folder + "/page-2.jpg", folder + "/page-3.jpg"}));
  for (const auto& path : result.out) {
    // symlink_status looks at the path itself, so a link left in place fails here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    const auto page = decodeJpeg(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->width, 256u);
    EXPECT_EQ(page->components, 3);  // the scanner's colour page, untouched
  }
  // The link was replaced, not written through.
  EXPECT_EQ(readFile(run.dir() + "/elsewhere"), "link target");
  // Every downloaded file has been moved out of the temporary folder.
  EXPECT_TRUE(fs::is_empty(run.tmp()));
  EXPECT_TRUE(thresholdLines(result).empty());
  // The session is closed exactly once after a successful scan.
  EXPECT_EQ(run.calls("device.requestCloseSession").size(), 1u);
}

// With a base ending in "/", each name is just "-N.jpg" inside that folder, and "made" does not
// exist before the run.
TEST(Pages, FolderOutputBaseNamesPagesAfterTheNumberAlone) {
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", gradientPages(2)}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/made/"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, (std::vector<std::string>{run.dir() + "/made/-1.jpg", run.dir() + "/made/-2.jpg"}));
}

TEST(Pages, FixturePageArrivesByteForByte) {
  // `run` only provides a folder for the fixture; it is never run.
  PagegrabRun run(scenarioWith({scannerDevice()}));
  const std::string fixture = run.dir() + "/fixture.jpg";
  // A 4x2 gray image with one sample per pixel, so eight values.
  platform::images::Image image{4, 2, platform::images::ColorSpace::Gray, {0, 50, 100, 150, 200, 250, 255, 5}};
  ASSERT_EQ(platform::images::writeJpeg(fixture, image, 0.8), platform::images::WriteResult::Ok);
  PagegrabRun withFixture(scenarioWith({scannerDevice({{"scan", {{"pages", {{{"fixture", fixture}}}}}}})}));
  const RunResult result = withFixture.run({"scan", "--output-base", withFixture.dir() + "/p", "--mode", "Gray"});
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.out.size(), 1u);
  // In Gray mode the scanner's bytes are saved unchanged, with no re-encoding.
  EXPECT_EQ(readFile(result.out[0]), readFile(fixture));
}

TEST(Pages, FolderInTheWayFailsThatPageOnlyAndIsKept) {
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", gradientPages(3)}}}})}));
  // A folder sits where page 2 must go, and it holds a file that must survive.
  fs::create_directories(run.dir() + "/page-2.jpg");
  std::ofstream(run.dir() + "/page-2.jpg/keep") << "mine";
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/page", "--mode", "Text"});
  // Exit code 1 and no printed paths, even though pages 1 and 3 are still saved.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.empty());
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.back(),
            "save: cannot replace \"" + run.dir() + "/page-2.jpg\": Is a directory");
  EXPECT_EQ(readFile(run.dir() + "/page-2.jpg/keep"), "mine");
  EXPECT_TRUE(fs::exists(run.dir() + "/page-1.jpg"));
  EXPECT_TRUE(fs::exists(run.dir() + "/page-3.jpg"));
  // A failed save stops the binarisation of every page.
  EXPECT_TRUE(thresholdLines(result).empty());
  EXPECT_EQ(decodeJpeg(run.dir() + "/page-1.jpg")->components, 1);  // gray scan, not rewritten
}

TEST(Pages, VanishedPageIsASaveFailureAndLaterPagesKeepTheirNumbers) {
  json list = gradientPages(3);
  // The first page disappears before it can be moved.
  list[0] = {{"vanish", true}};
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", list}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.empty());
  // The message names the downloaded file under the temporary folder by its "quorv-scan-" prefix.
  EXPECT_EQ(result.err.back().rfind("save: cannot move \"" + run.tmp() + "/quorv-scan-", 0), 0u) << result.err.back();
  EXPECT_FALSE(fs::exists(run.dir() + "/p-1.jpg"));
  // Numbers follow arrival order, so the lost first page leaves a gap instead of shifting the
  // others down.
  EXPECT_TRUE(fs::exists(run.dir() + "/p-2.jpg"));
  EXPECT_TRUE(fs::exists(run.dir() + "/p-3.jpg"));
}

TEST(Pages, ErrorAfterSavedPagesPrintsThemAndFails) {
  PagegrabRun run(scenarioWith(
      {scannerDevice({{"scan", {{"pages", gradientPages(2)}, {"completeError", "Paper jam"}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p"});
  EXPECT_EQ(result.exitCode, 1);
  // Pages saved before the completion error are still printed, yet the exit code is 1.
  EXPECT_EQ(result.out, (std::vector<std::string>{run.dir() + "/p-1.jpg", run.dir() + "/p-2.jpg"}));
  EXPECT_EQ(result.err.back(), "scan: Paper jam");
}

TEST(Pages, SinglePageCancelsAfterTheFirstSavedPage) {
  json device = scannerDevice({{"units", {feederUnit(false)}}, {"scan", {{"pages", gradientPages(3)}}}});
  PagegrabRun run(scenarioWith({device}));
  // --single with a feeder source stops the scan after one page.
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p", "--source", "feeder", "--single"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::vector<std::string>{run.dir() + "/p-1.jpg"});
  EXPECT_EQ(result.err.size(), 1u);  // the configured line only: the cancellation error means nothing
  // Exactly one cancellation request is made.
  EXPECT_EQ(run.calls("scanner.cancelScan").size(), 1u);
  EXPECT_FALSE(fs::exists(run.dir() + "/p-2.jpg"));
}

TEST(Pages, SinglePageKeepsAPageThatWasAlreadyOnItsWay) {
  // One page is already under way when the cancel arrives; it is saved and printed as page 2.
  json device = scannerDevice({{"scan", {{"pages", gradientPages(3)}, {"inFlightOnCancel", 1}}}});
  PagegrabRun run(scenarioWith({device}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p", "--single"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, (std::vector<std::string>{run.dir() + "/p-1.jpg", run.dir() + "/p-2.jpg"}));
}

// Extra arguments, the level each threshold line must report, and the expected share of white
// pixels on every page.
struct ThresholdCase {
  const char* name;
  std::vector<std::string> arguments;
  int level;
  double whiteShare;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Threshold, BinarisesEveryPageAtTheClampedLevel) {
  const ThresholdCase& c = GetParam();
  json list = gradientPages(2);
  // A third page copies the first with a CMYK colour space, so binarisation must handle that input
  // too.
  list.push_back(merged(list[0], {{"colorSpace", "cmyk"}}));
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", list}}}})}));
  std::vector<std::string> arguments{"scan", "--output-base", run.dir() + "/p", "--mode", "Text"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const RunResult result = run.run(arguments);
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.out.size(), 3u);
  EXPECT_EQ(thresholdLines(result),
            std::vector<std::string>(3, "threshold: applied client-side binarization at " + std::to_string(c.level)));
  for (const auto& path : result.out) {
    const auto page = decodeJpeg(path);
    ASSERT_TRUE(page) << path;
    // Binarised pages are single-component and keep the scan's size.
    EXPECT_EQ(page->components, 1);
    EXPECT_EQ(page->firstLuminanceQuantizer, 3);  // libjpeg's table at quality 90
    EXPECT_EQ(page->width, 256u);
    EXPECT_EQ(page->height, 32u);
    EXPECT_NEAR(whiteShare(*page), c.whiteShare, 0.02) << path;
  }
}

// Levels outside 0 to 255 are clamped: 300 becomes 255 (no white) and -10 becomes 0 (all white).
// "12.5" is no integer and falls back to the default 165. The expected white share falls as the
// level rises.
INSTANTIATE_TEST_SUITE_P(
    Levels, Threshold,
    ::testing::Values(ThresholdCase{"Default", {}, 165, 91 / 256.0},
                      ThresholdCase{"Half", {"--threshold", "128"}, 128, 0.5},
                      ThresholdCase{"AboveRangeIsClamped", {"--threshold", "300"}, 255, 0.0},
                      ThresholdCase{"NegativeIsClamped", {"--threshold", "-10"}, 0, 1.0},
                      ThresholdCase{"NoIntegerTakesDefault", {"--threshold", "12.5"}, 165, 91 / 256.0}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });

TEST(Pages, UnreadablePageIsPrintedUnchangedInTextMode) {
  json list = gradientPages(2);
  // The first page is replaced by an unreadable one.
  list[0] = {{"corrupt", true}};
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", list}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p", "--mode", "Text"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.size(), 2u);
  // The failure is reported for page 1, page 2 is still binarised, and the run succeeds.
  EXPECT_EQ(thresholdLines(result), (std::vector<std::string>{"threshold: failed to read scan for binarization",
                                                              "threshold: applied client-side binarization at 165"}));
  // The unreadable page is saved with its bytes unchanged.
  EXPECT_EQ(readFile(run.dir() + "/p-1.jpg"), "this is no JPEG");
}

TEST(Pages, GrayModeKeepsTheScannersPage) {
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", gradientPages(1)}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p", "--mode", "Gray"});
  EXPECT_EQ(result.exitCode, 0);
  // Gray mode does no binarisation at all.
  EXPECT_TRUE(thresholdLines(result).empty());
  const auto page = decodeJpeg(result.out.at(0));
  ASSERT_TRUE(page);
  EXPECT_NEAR(whiteShare(*page), 0.5, 0.02);  // still a gradient
}

}  // namespace
}  // namespace pagegrab::test
