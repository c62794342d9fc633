// GoogleTest before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/x11/LentSpares.h"

namespace pelmora {
namespace {

TEST(LentSpares, TextKeepsEverySpareAndDropsLinesThatDoNotParse) {
  LentSpares lent;
  lent.pressesHandledByMs = 1765900000123;
  lent.spares = {
      {8, 0x010003A9, {"host-a", 4242, 987654321, 1}, 0},
      {255, 0xE9, {"host.b", 7, 0, 12}, 1765900001000},
  };
  const std::string text = formatLentSpares(lent);
  const std::string damaged = "garbage\n" + text + "300 233 h 1 1 1 0\n9 0 h 1 1 1 0\n9 233 h 1 1\n"
                              "9 233 h 1 1 1 0 extra\npresses-handled-by x\n";
  for (const std::string& form : {text, damaged}) {
    const LentSpares read = parseLentSpares(form);
    EXPECT_EQ(read.pressesHandledByMs, lent.pressesHandledByMs);
    ASSERT_EQ(read.spares.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(read.spares[i].code, lent.spares[i].code);
      EXPECT_EQ(read.spares[i].keysym, lent.spares[i].keysym);
      EXPECT_EQ(read.spares[i].owner, lent.spares[i].owner);
      EXPECT_EQ(read.spares[i].freeAfterMs, lent.spares[i].freeAfterMs);
    }
  }
}

}  // namespace
}  // namespace pelmora
