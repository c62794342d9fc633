#include "cp1252.h"

#include <algorithm>

namespace tabulon {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

Cp1252Converter::Cp1252Converter() : converter_(iconv_open("UTF-8", "CP1252")) {}

Cp1252Converter::~Cp1252Converter() {
  if (converter_ != kNoConverter) iconv_close(converter_);
}

std::string Cp1252Converter::toUtf8(std::string_view text) {
  // Windows-1252 agrees with ASCII below 0x80; most Paradox texts are plain
  // ASCII, and skipping the converter for them keeps record reads fast.
  if (isAscii(text)) return std::string(text);
  if (converter_ == kNoConverter) return {};
  // A text that failed leaves the converter mid-way: start afresh.
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);

  // Three bytes per input byte: the most that UTF-8 needs for any
  // Windows-1252 character.
  std::string output(text.size() * 3, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* out = output.data();
  size_t outLeft = output.size();
  if (iconv(converter_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
    return {};
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace tabulon
