#include "JsonLine.h"

#include <cstdio>

namespace pelmora {
namespace {
// Escapes what JSON requires; other UTF-8 passes through unchanged.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}
}  // namespace

void JsonLine::name(std::string_view name) {
  if (!body_.empty()) body_ += ',';
  appendQuoted(body_, name);
  body_ += ':';
}

JsonLine& JsonLine::field(std::string_view fieldName, long long value) {
  name(fieldName);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::field(std::string_view fieldName, std::string_view text) {
  name(fieldName);
  appendQuoted(body_, text);
  return *this;
}

std::string JsonLine::finish() const { return "{" + body_ + "}\n"; }

}  // namespace pelmora
