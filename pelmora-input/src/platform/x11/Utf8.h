#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// Code points of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);

}  // namespace pelmora
