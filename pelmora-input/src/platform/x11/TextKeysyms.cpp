#include "TextKeysyms.h"

#include <X11/keysym.h>

namespace pelmora {
namespace {
constexpr char32_t kReplacement = 0xFFFD;
constexpr KeySym kUnicodeKeysyms = 0x01000000;

bool isControl(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character < 0xA0);
}
}  // namespace

KeySym characterKeysym(char32_t character) {
  switch (character) {
    case '\n': case '\r': return XK_Return;
    case '\t': return XK_Tab;
    case '\b': return XK_BackSpace;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
  }
  if (isControl(character)) return kUnicodeKeysyms + kReplacement;
  if (character <= 0xFF) return character;
  return kUnicodeKeysyms + character;
}

std::vector<KeySym> textKeysyms(std::u32string_view text) {
  std::vector<KeySym> keysyms;
  keysyms.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    keysyms.push_back(characterKeysym(text[i]));
  }
  return keysyms;
}

}  // namespace pelmora
