#include "VirtualKeyCodes.h"

#include <array>
#include <utility>

namespace pelmora {
namespace {

std::uint16_t namedKeyCode(NamedKey key) {
  switch (key) {
    case NamedKey::Return: return 36;
    case NamedKey::Tab: return 48;
    case NamedKey::Space: return 49;
    case NamedKey::Backspace: return 51;
    case NamedKey::Escape: return 53;
    case NamedKey::Delete: return 117;
    case NamedKey::Home: return 115;
    case NamedKey::End: return 119;
    case NamedKey::PageUp: return 116;
    case NamedKey::PageDown: return 121;
    case NamedKey::UpArrow: return 126;
    case NamedKey::DownArrow: return 125;
    case NamedKey::LeftArrow: return 123;
    case NamedKey::RightArrow: return 124;
    case NamedKey::Shift: return 56;
    case NamedKey::Control: return 59;
    case NamedKey::Option: return 58;
    case NamedKey::Command: return 55;
    case NamedKey::CapsLock: return 57;
    case NamedKey::F1: return 122;
    case NamedKey::F2: return 120;
    case NamedKey::F3: return 99;
    case NamedKey::F4: return 118;
    case NamedKey::F5: return 96;
    case NamedKey::F6: return 97;
    case NamedKey::F7: return 98;
    case NamedKey::F8: return 100;
    case NamedKey::F9: return 101;
    case NamedKey::F10: return 109;
    case NamedKey::F11: return 103;
    case NamedKey::F12: return 111;
  }
  return 0xFFFF;
}

constexpr std::array<std::pair<char, std::uint16_t>, 47> kAnsiCharacterCodes{{
    {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},   {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},
    {'c', 8},  {'v', 9},  {'b', 11}, {'q', 12},  {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16},
    {'t', 17}, {'1', 18}, {'2', 19}, {'3', 20},  {'4', 21}, {'6', 22}, {'5', 23}, {'=', 24},
    {'9', 25}, {'7', 26}, {'-', 27}, {'8', 28},  {'0', 29}, {']', 30}, {'o', 31}, {'u', 32},
    {'[', 33}, {'i', 34}, {'p', 35}, {'l', 37},  {'j', 38}, {'\'', 39}, {'k', 40}, {';', 41},
    {'\\', 42}, {',', 43}, {'/', 44}, {'n', 45}, {'m', 46}, {'.', 47}, {'`', 50},
}};

std::uint16_t characterKeyCode(char character) {
  for (const auto& [c, code] : kAnsiCharacterCodes)
    if (c == character) return code;
  return 0xFFFF;
}

}  // namespace

std::uint16_t virtualKeyCode(const Key& key) {
  if (const NamedKey* named = std::get_if<NamedKey>(&key)) return namedKeyCode(*named);
  return characterKeyCode(std::get<char>(key));
}

}  // namespace pelmora
