#pragma once
#include <iconv.h>

#include <string>
#include <string_view>

namespace tabulon {

// Windows-1252 bytes to UTF-8 through one iconv converter, opened once for
// all the texts of a document: opening one costs more than most conversions.
class Cp1252Converter {
 public:
  Cp1252Converter();
  ~Cp1252Converter();
  Cp1252Converter(const Cp1252Converter&) = delete;
  Cp1252Converter& operator=(const Cp1252Converter&) = delete;

  // "" when the text holds a byte that Windows-1252 leaves undefined (0x81,
  // 0x8D, 0x8F, 0x90, 0x9D) or the converter fails otherwise: never a
  // partial text.
  std::string toUtf8(std::string_view text);

 private:
  iconv_t converter_;
};

}  // namespace tabulon
