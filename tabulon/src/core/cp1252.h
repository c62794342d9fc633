#pragma once
#include <string>
#include <string_view>

namespace tabulon {

// Windows-1252 bytes to UTF-8 through iconv. Returns "" when the text holds a
// byte that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) or the
// converter fails otherwise: never a partial text.
std::string ConvertCP1252ToUTF8(std::string_view text);

}  // namespace tabulon
