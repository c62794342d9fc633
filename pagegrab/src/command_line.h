// The command line: usage, integer values and the options of the commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pagegrab {

extern const char* const USAGE_LINE;

struct ScanOptions {
  std::string id;
  std::string mode = "Color";
  long long dpi = 300;
  long long threshold = 165;
  std::string source = "flatbed";
  bool duplex = false;
  bool singlePage = false;
  std::string outputBase;
};

// Decimal with an optional sign, nothing else, within the signed 64-bit range.
std::optional<long long> parseInteger(const std::string& text);

// Absent when the arguments name no output base.
std::optional<ScanOptions> parseScanArgs(const std::vector<std::string>& arguments);

// The "--device-id" value of the capabilities command; empty for any scanner.
std::string readDeviceIdArgument(const std::vector<std::string>& arguments);

}  // namespace pagegrab
