/*
 * Sorts pxlib field types into those handed as allocated bytes and those that may live in blob
 * files, and turns one pxlib value into a variant by its type. Text goes through the shared
 * converter, and dates and times go through the calendar formatters.
 */
#include "field_value.h"

#include "calendar.h"

namespace tabulon {

namespace {

template <typename Text>
FieldValue orNull(const Text& text) {
  if (text) return *text;
  return std::monostate{};
}

}  // namespace

bool holdsBytes(int fieldType) {
  switch (fieldType) {
    case pxfAlpha:
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
    case pxfBCD:
    case pxfBytes:
      return true;
    default:
      return false;
  }
}

bool isBlobField(int fieldType) {
  switch (fieldType) {
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
      return true;
    default:
      return false;
  }
}

FieldValue convertFieldValue(const pxval_t& value, Cp1252Converter& texts) {
  if (value.isnull != 0) return std::monostate{};
  const auto& str = value.value.str;
  // A negative length is taken as 0, so it cannot wrap to a huge size_t.
  const size_t length = str.len > 0 ? static_cast<size_t>(str.len) : 0;
  switch (value.type) {
    case pxfAlpha:
      if (str.val == nullptr) return std::string();
      return texts.toUtf8({str.val, length});
    case pxfDate:
      return orNull(formatDate(value.value.lval));
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
      // Goes through uint32_t, so the low 32 bits are kept and reread as signed.
      return static_cast<int32_t>(static_cast<uint32_t>(value.value.lval));
    case pxfCurrency:
    case pxfNumber:
      return value.value.dval;
    case pxfLogical:
      return value.value.lval != 0;
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
    case pxfBytes:
      // The view points into pxlib's bytes; a null pointer gives size 0 whatever the length says.
      return ByteView{str.val, str.val == nullptr ? 0 : length};
    case pxfTime:
      return orNull(formatTime(value.value.lval));
    case pxfTimestamp:
      return orNull(formatTimestamp(value.value.dval));
    case pxfBCD:
      if (str.val == nullptr) return std::monostate{};
      // BCD bytes go out as they stand, not through the text converter.
      return std::string(str.val, length);
    default:
      return UnknownType{};
  }
}

}  // namespace tabulon
