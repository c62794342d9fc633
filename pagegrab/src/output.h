// Everything the program writes: one UTF-8 line at a time on standard
// output (results) or standard error (status, failures, diagnostics).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pagegrab {

// Replaces every byte sequence that is no valid UTF-8 with U+FFFD.
std::string repairUtf8(std::string_view text);

// Line feeds and carriage returns as the two characters "\n" and "\r", so
// that an echoed text cannot end a line early.
std::string escapeLineBreaks(std::string_view text);

// Compact JSON, or "null" when the value cannot be serialised.
std::string formatJson(const nlohmann::json& value);

// Writes `text` and a line feed at once, unbuffered.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
void emitJson(const nlohmann::json& value);

}  // namespace pagegrab
