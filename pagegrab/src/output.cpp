/*
 * Writes each output line, with a trailing newline, straight to its file descriptor after
 * replacing invalid UTF-8 with U+FFFD. Stderr lines also have CR and LF escaped so each message
 * stays on one line. JSON is dumped compactly with invalid strings replaced, falling back to null
 * if dumping throws.
 */
#include "output.h"

#include <cerrno>

#include <unistd.h>

namespace pagegrab {
namespace {

void writeLine(int fd, std::string line) {
  line += '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    // An interrupted write is retried; other errors or a zero-byte write drop the rest of the
    // line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed stream: nothing more can be said
    written += static_cast<std::size_t>(n);
  }
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t validSequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // C0 and C1 are left out as overlong two-byte leads, and leads from F5 up would exceed the code
  // range.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so each of its bytes is replaced
  // separately.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string repairUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = validSequenceAt(text, i);
    if (length) {
      repaired.append(text.substr(i, length));
      i += length;
    } else {
      repaired += "\xEF\xBF\xBD";
      // Each bad byte gets its own replacement: E2 28 A1 gives U+FFFD, then "(", then U+FFFD.
      ++i;
    }
  }
  return repaired;
}

std::string escapeLineBreaks(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string formatJson(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return "null";
  }
}

void writeStdout(std::string_view text) { writeLine(STDOUT_FILENO, repairUtf8(text)); }

void writeStderr(std::string_view text) { writeLine(STDERR_FILENO, escapeLineBreaks(repairUtf8(text))); }

void emitJson(const nlohmann::json& value) { writeStdout(formatJson(value)); }

}  // namespace pagegrab
