#include "field_value.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tabulon {
namespace {

pxval_t integer(int type, long value) {
  pxval_t v;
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
  for (int type = -1; type <= 30; ++type) {
    pxval_t v = integer(type, 42);
    v.isnull = 1;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(convertFieldValue(v))) << type;
  }
}

TEST(FieldValue, UndefinedTypesAreUnknown) {
  for (int type : {0, 7, 8, 10, 11, 17, 18, 19, 25, -3})
    EXPECT_TRUE(std::holds_alternative<UnknownType>(convertFieldValue(integer(type, 1)))) << type;
}

TEST(FieldValue, IntegersKeepTheirLow32BitsSigned) {
  EXPECT_EQ(std::get<int32_t>(convertFieldValue(integer(pxfShort, -1))), -1);
  EXPECT_EQ(std::get<int32_t>(convertFieldValue(integer(pxfLong, (1L << 32) + 5))), 5);
  EXPECT_EQ(std::get<int32_t>(convertFieldValue(integer(pxfAutoInc, 0xFFFFFFFFL))), -1);
}

TEST(FieldValue, LogicalIsTrueForAnyNonZeroInteger) {
  EXPECT_TRUE(std::get<bool>(convertFieldValue(integer(pxfLogical, 2))));
  EXPECT_FALSE(std::get<bool>(convertFieldValue(integer(pxfLogical, 0))));
}

TEST(FieldValue, MissingBytesDependOnTheType) {
  EXPECT_EQ(std::get<std::string>(convertFieldValue(bytes(pxfAlpha, nullptr, 0))), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convertFieldValue(bytes(pxfBCD, nullptr, 0))));
  for (int type : {pxfMemoBLOb, pxfBLOb, pxfFmtMemoBLOb, pxfOLE, pxfGraphic, pxfBytes})
    EXPECT_EQ(std::get<ByteView>(convertFieldValue(bytes(type, nullptr, 5))).size, 0u) << type;
}

TEST(FieldValue, BytesAreTakenByLength) {
  const char data[] = "ab\0cd";
  const ByteView view = std::get<ByteView>(convertFieldValue(bytes(pxfBLOb, data, 5)));
  EXPECT_EQ(view.data, data);
  EXPECT_EQ(view.size, 5u);
  EXPECT_EQ(std::get<std::string>(convertFieldValue(bytes(pxfAlpha, "Caf\xE9", 4))), "Caf\xC3\xA9");
  EXPECT_EQ(std::get<std::string>(convertFieldValue(bytes(pxfBCD, "-7.50", 5))), "-7.50");
}

TEST(FieldValue, DatesAndTimesOutsideTheirRangeAreNull) {
  EXPECT_EQ(std::get<std::string>(convertFieldValue(integer(pxfDate, 730120))), "2000-01-01");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convertFieldValue(integer(pxfDate, 0))));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convertFieldValue(integer(pxfTime, -1))));
  pxval_t stamp = integer(pxfTimestamp, 0);
  stamp.value.dval = 0;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convertFieldValue(stamp)));
}

}  // namespace
}  // namespace tabulon
