#include "platform/x11/Utf8.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Utf8, DecodesCodePointsAndReplacesMalformedSequences) {
  struct Case {
    std::string input;
    std::u32string expected;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
      {"\xC3", U"\uFFFD"},                      // cut short at the end
      {"\xE2\x82x", U"\uFFFDx"},                // cut short before another character
      {"\x80z", U"\uFFFDz"},                    // stray continuation byte
      {"\xC0\xAF", U"\uFFFD"},                  // overlong form
      {"\xED\xA0\x80", U"\uFFFD"},              // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD"},          // beyond U+10FFFF
      {"\xFF", U"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeUtf8(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace pelmora
