#pragma once

#include <variant>

namespace pelmora {

// Keys with a fixed meaning, independent of the keyboard layout.
enum class NamedKey {
  Return, Tab, Space, Backspace, Escape, Delete, Home, End, PageUp, PageDown,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  Shift, Control, Option, Command, CapsLock,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// A character key is the key that types that (ASCII) character on the current layout.
using Key = std::variant<NamedKey, char>;

}  // namespace pelmora
