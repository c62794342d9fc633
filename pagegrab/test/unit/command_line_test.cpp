/*
 * Tests the command-line parsing. parseInteger accepts only an optional sign followed by decimal
 * digits that fit in a long long. parseScanArgs walks the arguments from left to right. A value
 * option takes the next argument whatever it holds, unknown arguments are skipped one at a time,
 * and later occurrences overwrite earlier ones. Without a non-empty output base the result is
 * empty. readDeviceIdArgument is checked against the same walk.
 */
#include <gtest/gtest.h>

#include "command_line.h"

namespace pagegrab {
namespace {

TEST(ParseInteger, AcceptsSignedDecimalWithinRange) {
  EXPECT_EQ(parseInteger("300"), 300);
  EXPECT_EQ(parseInteger("+42"), 42);
  EXPECT_EQ(parseInteger("-10"), -10);
  EXPECT_EQ(parseInteger("-0"), 0);
  // Both ends of the long long range are accepted. One step past either end is refused in the next
  // test.
  EXPECT_EQ(parseInteger("9223372036854775807"), 9223372036854775807LL);
  EXPECT_EQ(parseInteger("-9223372036854775808"), std::numeric_limits<long long>::min());
}

TEST(ParseInteger, RefusesEverythingElse) {
  // Spaces, fractions, suffixes, hex, values out of range, a bare sign and a doubled sign are all
  // refused.
  for (const char* text : {"", "+", "-", " 300", "300 ", "3.0", "300dpi", "0x10", "9223372036854775808",
                           "-9223372036854775809", "99999999999999999999", "+-1"}) {
    EXPECT_FALSE(parseInteger(text).has_value()) << '"' << text << '"';
  }
}

TEST(ParseScanArgs, DefaultsWithOnlyAnOutputBase) {
  const auto options = parseScanArgs({"--output-base", "/out/page"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->id, "");
  EXPECT_EQ(options->mode, "Color");
  EXPECT_EQ(options->dpi, 300);
  EXPECT_EQ(options->threshold, 165);
  EXPECT_EQ(options->source, "flatbed");
  EXPECT_FALSE(options->duplex);
  EXPECT_FALSE(options->singlePage);
  EXPECT_EQ(options->outputBase, "/out/page");
}

TEST(ParseScanArgs, ReadsEveryOption) {
  // "--output" also sets the output base. "+600" reads as 600, and a negative threshold is kept
  // unclamped at this stage.
  const auto options =
      parseScanArgs({"--device-id", "S1", "--mode", "Text", "--dpi", "+600", "--threshold", "-10", "--source",
                     "feeder", "--duplex", "--single", "--output", "/a/b"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->id, "S1");
  EXPECT_EQ(options->mode, "Text");
  EXPECT_EQ(options->dpi, 600);
  EXPECT_EQ(options->threshold, -10);
  EXPECT_EQ(options->source, "feeder");
  EXPECT_TRUE(options->duplex);
  EXPECT_TRUE(options->singlePage);
  EXPECT_EQ(options->outputBase, "/a/b");
}

TEST(ParseScanArgs, ValueOptionsTakeTheNextArgumentWhateverItHolds) {
  // "--duplex" is taken as the mode's value, so duplex stays false. "12x" is not an integer, so
  // dpi keeps 300 and the parse still succeeds.
  const auto options = parseScanArgs({"--mode", "--duplex", "--output-base", "/o", "--dpi", "12x"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->mode, "--duplex");
  EXPECT_FALSE(options->duplex);
  EXPECT_EQ(options->dpi, 300);
}

TEST(ParseScanArgs, StrayArgumentsAreSkippedOneByOne) {
  // "--colour" and then "blue" are each skipped on their own, so "--duplex" is still read.
  const auto options = parseScanArgs({"--colour", "blue", "--duplex", "--output-base", "/o"});
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->duplex);
}

TEST(ParseScanArgs, LastOccurrenceWinsAndLastArgumentTakesDefault) {
  const auto options =
      parseScanArgs({"--output-base", "/first", "--output-base", "/second", "--mode", "Gray", "--threshold", "9",
                     "--threshold"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->outputBase, "/second");
  EXPECT_EQ(options->mode, "Gray");
  // A value option given as the very last argument sets its default, so the trailing "--threshold"
  // replaces 9 with 165.
  EXPECT_EQ(options->threshold, 165);
  EXPECT_EQ(parseScanArgs({"--output-base", "/o", "--mode"})->mode, "Color");
}

TEST(ParseScanArgs, NoOutputBaseMeansNoOptions) {
  EXPECT_FALSE(parseScanArgs({}));
  EXPECT_FALSE(parseScanArgs({"--output-base"}));
  EXPECT_FALSE(parseScanArgs({"--output-base", ""}));
  // "--dpi" takes "--output-base" as its value, which leaves "/o" a stray argument and sets no
  // output base.
  EXPECT_FALSE(parseScanArgs({"--dpi", "--output-base", "/o"}));
  // A later empty "--output" overwrites "/o", and an empty base counts as none.
  EXPECT_FALSE(parseScanArgs({"--output-base", "/o", "--output", ""}));
}

TEST(ReadDeviceIdArgument, FollowsTheCapabilitiesWalk) {
  EXPECT_EQ(readDeviceIdArgument({}), "");
  EXPECT_EQ(readDeviceIdArgument({"--device-id"}), "");
  EXPECT_EQ(readDeviceIdArgument({"--mode", "--device-id", "Name"}), "Name");
  EXPECT_EQ(readDeviceIdArgument({"--device-id", "A", "--device-id", "B"}), "B");
  // Here a trailing "--device-id" keeps "A" and does not reset it, unlike the trailing value
  // option in parseScanArgs.
  EXPECT_EQ(readDeviceIdArgument({"--device-id", "A", "--device-id"}), "A");
  // The first "--device-id" takes the second as its value, and "x" is then skipped.
  EXPECT_EQ(readDeviceIdArgument({"--device-id", "--device-id", "x"}), "--device-id");
}

}  // namespace
}  // namespace pagegrab
