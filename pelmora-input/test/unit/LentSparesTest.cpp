// GoogleTest before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/x11/LentSpares.h"

namespace pelmora {
namespace {

// Covers both a spare with no awaited windows and one with two window-and-stamp pairs, so the text
// form must keep an empty list and a multi-entry list.
SpareRecord sampleRecord() {
  SpareRecord record;
  record.owner = SpareOwner{"host-a", 4242, 987654321, 1};
  record.handledMs = 1765900000250;
  record.spares = {{8, 0x010003A9, 0, {}}, {255, 0xE9, 1765900001000, {{0x400003, 7}, {0x600001, 12}}}};
  return record;
}

TEST(LentSpares, RecordTextKeepsItsOwnerItsPressesAndEverySpareAndDropsLinesThatDoNotParse) {
  const SpareRecord record = sampleRecord();
  const std::string text = formatSpareRecord(record);
  // Each appended line is malformed in a different way: too few or too many fields, an unpaired
  // window, a non-numeric stamp, a bare "handled", or values the parser rejects. Parsing must drop
  // every one of them and still return the same owner, handled time and exactly two spares.
  const std::string damaged =
      text + "garbage\n300 233 0\n9 0 0\n9 233\n9 233 0 extra\n9 233 0 4194307\n9 233 0 4194307 7 x\nhandled\n";
  for (const std::string& form : {text, damaged}) {
    const auto read = parseSpareRecord(form);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->owner, record.owner);
    EXPECT_EQ(read->handledMs, record.handledMs);
    ASSERT_EQ(read->spares.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(read->spares[i].code, record.spares[i].code);
      EXPECT_EQ(read->spares[i].keysym, record.spares[i].keysym);
      EXPECT_EQ(read->spares[i].freeAfterMs, record.spares[i].freeAfterMs);
      ASSERT_EQ(read->spares[i].awaited.size(), record.spares[i].awaited.size());
      for (std::size_t j = 0; j < record.spares[i].awaited.size(); ++j) {
        EXPECT_EQ(read->spares[i].awaited[j].window, record.spares[i].awaited[j].window);
        EXPECT_EQ(read->spares[i].awaited[j].stamp, record.spares[i].awaited[j].stamp);
      }
    }
  }
}

// Neither a blank text, spare lines alone, a handled line alone, nor an owner line with three or
// five fields instead of the four formatted ones may produce a record.
TEST(LentSpares, TextWithoutItsOwnerLineIsNoRecord) {
  for (const char* text : {"", "8 233 0\n", "handled 5\n", "owner host 1 2\n8 233 0\n", "owner host 1 2 3 4\n"})
    EXPECT_FALSE(parseSpareRecord(text)) << text;
}

}  // namespace
}  // namespace pelmora
