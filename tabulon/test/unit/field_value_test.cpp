/*
 * Tests convertFieldValue, which turns one pxlib value into a FieldValue variant, using a
 * Cp1252Converter for text. The helpers build zeroed pxval_t values that carry either an integer
 * or a pointer with a length.
 */
#include "field_value.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tabulon {
namespace {

// Each conversion gets its own fresh converter.
FieldValue convert(const pxval_t& value) {
  Cp1252Converter texts;
  return convertFieldValue(value, texts);
}

pxval_t integer(int type, long value) {
  pxval_t v;
  // Zeroing first leaves isnull at 0 and clears the union parts that are not set.
  std::memset(&v, 0, sizeof v);
  v.type = type;
  v.value.lval = value;
  return v;
}

pxval_t bytes(int type, const char* data, int length) {
  pxval_t v;
  std::memset(&v, 0, sizeof v);
  v.type = type;
  v.value.str.val = const_cast<char*>(data);
  v.value.str.len = length;
  return v;
}

TEST(FieldValue, NullFlagGivesNullForEveryType) {
  // The range includes types that are not defined, so the null flag is checked before any type.
  for (int type = -1; type <= 30; ++type) {
    pxval_t v = integer(type, 42);
    v.isnull = 1;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(v))) << type;
  }
}

TEST(FieldValue, UndefinedTypesAreUnknown) {
  // Numbers between the defined type codes, and negative ones, convert to UnknownType instead of
  // failing.
  for (int type : {0, 7, 8, 10, 11, 17, 18, 19, 25, -3})
    EXPECT_TRUE(std::holds_alternative<UnknownType>(convert(integer(type, 1)))) << type;
}

TEST(FieldValue, IntegersKeepTheirLow32BitsSigned) {
  EXPECT_EQ(std::get<int32_t>(convert(integer(pxfShort, -1))), -1);
  // (1L << 32) + 5 keeps only its low bits, 5, and 0xFFFFFFFF reads as -1.
  EXPECT_EQ(std::get<int32_t>(convert(integer(pxfLong, (1L << 32) + 5))), 5);
  EXPECT_EQ(std::get<int32_t>(convert(integer(pxfAutoInc, 0xFFFFFFFFL))), -1);
}

TEST(FieldValue, LogicalIsTrueForAnyNonZeroInteger) {
  EXPECT_TRUE(std::get<bool>(convert(integer(pxfLogical, 2))));
  EXPECT_FALSE(std::get<bool>(convert(integer(pxfLogical, 0))));
}

TEST(FieldValue, MissingBytesDependOnTheType) {
  // A null pointer gives "" for Alpha and null for BCD, but an empty view for the blob types and
  // Bytes even when the length says 5.
  EXPECT_EQ(std::get<std::string>(convert(bytes(pxfAlpha, nullptr, 0))), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(bytes(pxfBCD, nullptr, 0))));
  for (int type : {pxfMemoBLOb, pxfBLOb, pxfFmtMemoBLOb, pxfOLE, pxfGraphic, pxfBytes})
    EXPECT_EQ(std::get<ByteView>(convert(bytes(type, nullptr, 5))).size, 0u) << type;
}

TEST(FieldValue, BytesAreTakenByLength) {
  const char data[] = "ab\0cd";
  // The view points at the caller's bytes rather than a copy, and the embedded zero byte is kept
  // because the length decides.
  const ByteView view = std::get<ByteView>(convert(bytes(pxfBLOb, data, 5)));
  EXPECT_EQ(view.data, data);
  EXPECT_EQ(view.size, 5u);
  // Alpha text is converted, so byte E9 becomes C3 A9, while BCD text passes through unchanged.
  EXPECT_EQ(std::get<std::string>(convert(bytes(pxfAlpha, "Caf\xE9", 4))), "Caf\xC3\xA9");
  EXPECT_EQ(std::get<std::string>(convert(bytes(pxfBCD, "-7.50", 5))), "-7.50");
}

TEST(FieldValue, DatesAndTimesOutsideTheirRangeAreNull) {
  EXPECT_EQ(std::get<std::string>(convert(integer(pxfDate, 730120))), "2000-01-01");
  // Day 0 and a negative time convert to null rather than to text.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(integer(pxfDate, 0))));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(integer(pxfTime, -1))));
  pxval_t stamp = integer(pxfTimestamp, 0);
  // Timestamps read dval, and a value of zero converts to null.
  stamp.value.dval = 0;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(stamp)));
}

}  // namespace
}  // namespace tabulon
