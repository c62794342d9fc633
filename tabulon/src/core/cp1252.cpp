#include "cp1252.h"

#include <iconv.h>

#include <algorithm>
#include <memory>

namespace tabulon {

namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string ConvertCP1252ToUTF8(std::string_view text) {
  // Windows-1252 agrees with ASCII below 0x80; most Paradox texts are plain
  // ASCII, and skipping the converter for them keeps record reads fast.
  if (isAscii(text)) return std::string(text);

  const iconv_t opened = iconv_open("UTF-8", "CP1252");
  if (opened == reinterpret_cast<iconv_t>(-1)) return {};
  const std::unique_ptr<void, IconvCloser> converter(opened);

  // Three bytes per input byte: the most that UTF-8 needs for any
  // Windows-1252 character.
  std::string output(text.size() * 3, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* out = output.data();
  size_t outLeft = output.size();
  if (iconv(opened, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
    return {};
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace tabulon
