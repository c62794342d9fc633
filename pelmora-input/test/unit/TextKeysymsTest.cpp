// GoogleTest before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "platform/x11/TextKeysyms.h"

namespace pelmora {
namespace {

constexpr KeySym kReplacement = 0x0100FFFD;

TEST(TextKeysyms, LineEndingsAndControlCharacters) {
  const struct {
    std::u32string text;
    std::vector<KeySym> keysyms;
  } cases[] = {
      {U"a\r\nb", {'a', XK_Return, 'b'}},
      {U"\r\r\n\n\r", {XK_Return, XK_Return, XK_Return, XK_Return}},
      {U"\t\b\x1B\x7F", {XK_Tab, XK_BackSpace, XK_Escape, XK_Delete}},
      {U"\a\x01\x0B\x1F\x80\x85\x9F", std::vector<KeySym>(7, kReplacement)},
      {U"~\u00A0\u00FF\u0100\u03A9\U0001F600", {'~', 0xA0, 0xFF, 0x01000100, 0x010003A9, 0x0101F600}},
  };
  for (const auto& [text, keysyms] : cases) EXPECT_EQ(textKeysyms(text), keysyms);
}

}  // namespace
}  // namespace pelmora
