/*
 * Tests the output helpers. repairUtf8 keeps valid UTF-8 and writes one U+FFFD for each byte of an
 * invalid sequence, for example three for a three-byte surrogate. escapeLineBreaks turns CR and LF
 * into two-character escapes and leaves tabs alone. formatJson prints compact JSON and repairs
 * invalid text inside strings.
 */
#include <gtest/gtest.h>

#include "output.h"

namespace pagegrab {
namespace {

TEST(RepairUtf8, KeepsValidTextAndReplacesEachBadSequence) {
  EXPECT_EQ(repairUtf8("plain"), "plain");
  EXPECT_EQ(repairUtf8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xA0"), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xA0");
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(repairUtf8("a\xFF" "b"), "a" + fffd + "b");
  EXPECT_EQ(repairUtf8("\xC0\xAF"), fffd + fffd);              // overlong
  EXPECT_EQ(repairUtf8("\xED\xA0\x80"), fffd + fffd + fffd);   // surrogate
  EXPECT_EQ(repairUtf8("\xF4\x90\x80\x80"), fffd + fffd + fffd + fffd);  // above U+10FFFF
  EXPECT_EQ(repairUtf8("end\xE2\x82"), "end" + fffd + fffd);    // cut short
}

TEST(EscapeLineBreaks, KeepsOneLine) {
  EXPECT_EQ(escapeLineBreaks("a\nb\r\nc"), "a\\nb\\r\\nc");
  EXPECT_EQ(escapeLineBreaks("tab\tstays"), "tab\tstays");
}

TEST(FormatJson, CompactAndRepairsInvalidText) {
  EXPECT_EQ(formatJson(nlohmann::json::array()), "[]");
  EXPECT_EQ(formatJson({{"flatbed", true}}), R"({"flatbed":true})");
  const nlohmann::json entries = nlohmann::json::array({{{"name", "Ok"}}, {{"name", "bad\xFF"}}});
  // The bad byte becomes the bytes EF BF BD inside the output string.
  EXPECT_EQ(formatJson(entries), "[{\"name\":\"Ok\"},{\"name\":\"bad\xEF\xBF\xBD\"}]");
}

}  // namespace
}  // namespace pagegrab
