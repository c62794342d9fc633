/*
 * Parses the command line without exceptions. Integers go through a range-checked decimal parser.
 * Scan options are read in a loose single pass where unknown words are skipped and bad values fall
 * back to defaults. The device id is found by scanning for its flag.
 */
#include "command_line.h"

#include <limits>

namespace pagegrab {

const char* const USAGE_LINE =
    "usage: pagegrab list | capabilities --device-id ID | scan --output-base PATH [--device-id ID] "
    "[--mode Color|Gray|Text] [--dpi N] [--threshold N] [--source flatbed|feeder] [--duplex] [--single]";

std::optional<long long> parseInteger(const std::string& text) {
  std::size_t position = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) position = 1;
  if (position == text.size()) return std::nullopt;
  // Accumulated as a negative number, which reaches the range's lower end.
  long long value = 0;
  const long long lowest = std::numeric_limits<long long>::min();
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Overflow check made before value * 10 - digit. Example near the bottom: value
    // -922337203685477580 with digit 9 gives a limit of (min + 9) / 10 = -922337203685477579,
    // which is larger, so the number is rejected. Digit 8 passes and reaches min exactly.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so "9223372036854775808" is rejected while
  // "-9223372036854775808" is accepted.
  if (value == lowest) return std::nullopt;
  return -value;
}

std::optional<ScanOptions> parseScanArgs(const std::vector<std::string>& arguments) {
  ScanOptions options;
  const ScanOptions defaults;
  std::size_t i = 0;
  while (i < arguments.size()) {
    const std::string& option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    const std::string value = hasValue ? arguments[i + 1] : std::string();
    // A missing or non-integer value keeps the default, yet "--dpi abc" still consumes "abc".
    auto integerOr = [&](long long fallback) { return parseInteger(value).value_or(fallback); };
    if (option == "--device-id") {
      options.id = hasValue ? value : defaults.id;
    } else if (option == "--mode") {
      options.mode = hasValue ? value : defaults.mode;
    } else if (option == "--dpi") {
      options.dpi = integerOr(defaults.dpi);
    } else if (option == "--threshold") {
      options.threshold = integerOr(defaults.threshold);
    } else if (option == "--source") {
      options.source = hasValue ? value : defaults.source;
    } else if (option == "--output-base" || option == "--output") {
      options.outputBase = hasValue ? value : defaults.outputBase;
    } else {
      // Flags and unknown words take no value; unknown words are skipped silently.
      if (option == "--duplex") options.duplex = true;
      if (option == "--single") options.singlePage = true;
      ++i;
      continue;
    }
    // A value option takes the next argument, whatever it holds.
    i += 2;
  }
  // An empty value counts as missing too, as in --output-base "".
  if (options.outputBase.empty()) return std::nullopt;
  return options;
}

std::string readDeviceIdArgument(const std::vector<std::string>& arguments) {
  std::string id;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The last --device-id wins; a trailing one with no value is ignored.
    if (arguments[i] == "--device-id" && i + 1 < arguments.size()) id = arguments[++i];
  }
  return id;
}

}  // namespace pagegrab
