#pragma once
// The JavaScript-independent half of a record read: what one pxlib value
// becomes, by its Paradox field type.
#include "pxlib.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "cp1252.h"

namespace tabulon {

// Bytes owned by pxlib's record; valid until the record is released.
struct ByteView {
  const char* data;
  size_t size;
};

struct UnknownType {};

// monostate: JavaScript null.
using FieldValue =
    std::variant<std::monostate, std::string, int32_t, double, bool, ByteView, UnknownType>;

// Whether pxlib hands values of this field type as allocated bytes.
bool holdsBytes(int fieldType);

// Whether values of this field type may be kept in the blob file.
bool isBlobField(int fieldType);

FieldValue convertFieldValue(const pxval_t& value, Cp1252Converter& texts);

}  // namespace tabulon
