#include "KeyCodeTable.h"

#include <array>
#include <utility>

namespace pelmora {
namespace {

constexpr std::array<std::pair<std::string_view, NamedKey>, 24> kNamedKeys{{
    {"Enter", NamedKey::Return},         {"NumpadEnter", NamedKey::Return},
    {"Tab", NamedKey::Tab},              {"Space", NamedKey::Space},
    {"Backspace", NamedKey::Backspace},  {"Escape", NamedKey::Escape},
    {"Delete", NamedKey::Delete},        {"Home", NamedKey::Home},
    {"End", NamedKey::End},              {"PageUp", NamedKey::PageUp},
    {"PageDown", NamedKey::PageDown},    {"ArrowUp", NamedKey::UpArrow},
    {"ArrowDown", NamedKey::DownArrow},  {"ArrowLeft", NamedKey::LeftArrow},
    {"ArrowRight", NamedKey::RightArrow},
    {"ShiftLeft", NamedKey::Shift},      {"ShiftRight", NamedKey::Shift},
    {"ControlLeft", NamedKey::Control},  {"ControlRight", NamedKey::Control},
    {"AltLeft", NamedKey::Option},       {"AltRight", NamedKey::Option},
    {"MetaLeft", NamedKey::Command},     {"MetaRight", NamedKey::Command},
    {"CapsLock", NamedKey::CapsLock},
}};

constexpr std::array<std::pair<std::string_view, char>, 11> kCharacterKeys{{
    {"Minus", '-'},     {"Equal", '='},     {"Quote", '\''},
    {"Comma", ','},     {"Period", '.'},    {"Slash", '/'},
    {"Backslash", '\\'}, {"Semicolon", ';'}, {"Backquote", '`'},
    {"BracketLeft", '['}, {"BracketRight", ']'},
}};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "F" then an unsigned decimal 1..12; one leading '+' and leading zeros are accepted.
std::optional<Key> functionKey(std::string_view rest) {
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  unsigned number = 0;
  for (char c : rest) {
    if (!isAsciiDigit(c)) return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > 12) return std::nullopt;
  }
  if (number < 1) return std::nullopt;
  return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + static_cast<int>(number) - 1);
}

}  // namespace

std::optional<Key> key_from_code(std::string_view code) {
  for (const auto& [name, key] : kNamedKeys)
    if (code == name) return key;
  for (const auto& [name, character] : kCharacterKeys)
    if (code == name) return character;

  constexpr std::string_view kKey = "Key", kDigit = "Digit", kNumpad = "Numpad";
  if (code.size() == kKey.size() + 1 && code.substr(0, kKey.size()) == kKey &&
      isAsciiLetter(code.back())) {
    char letter = code.back();
    return static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
  }
  for (std::string_view prefix : {kDigit, kNumpad})
    if (code.size() == prefix.size() + 1 && code.substr(0, prefix.size()) == prefix &&
        isAsciiDigit(code.back()))
      return code.back();
  if (!code.empty() && code.front() == 'F') return functionKey(code.substr(1));
  return std::nullopt;
}

}  // namespace pelmora
