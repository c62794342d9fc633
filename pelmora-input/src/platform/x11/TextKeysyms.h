#pragma once

#include <X11/X.h>

#include <string_view>
#include <vector>

namespace pelmora {

// The symbol that types each character of a text. A line ending is one Return,
// "\r\n" included. Control characters without a key type U+FFFD, as malformed
// UTF-8 does.
std::vector<KeySym> textKeysyms(std::u32string_view text);
// The symbol of one character: Latin-1 characters are their own symbols, the
// rest are in the Unicode range of symbols.
KeySym characterKeysym(char32_t character);

}  // namespace pelmora
