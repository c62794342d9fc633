/*
 * Stateless helpers that turn what a scanner offers and what the options ask for into concrete
 * settings, and turn those settings back into names for the status line. The scan session calls
 * them while choosing a functional unit and configuring it, and the page handler calls pagePath
 * once for each numbered page.
 */
#include "scan_settings.h"

#include <algorithm>

#include "devices.h"

namespace pagegrab {

std::optional<long long> preferredUnitType(const std::vector<long long>& offered,
                                           std::optional<long long> selectedType, const std::string& source) {
  // With no list offered, the selected unit's type stands, even when it is neither feeder nor
  // flatbed.
  if (offered.empty()) return selectedType;
  auto offers = [&](long long type) { return std::find(offered.begin(), offered.end(), type) != offered.end(); };
  const bool feederFirst = source == "feeder";
  const long long first = feederFirst ? platform::kUnitDocumentFeeder : platform::kUnitFlatbed;
  const long long second = feederFirst ? platform::kUnitFlatbed : platform::kUnitDocumentFeeder;
  if (offers(first)) return first;
  if (offers(second)) return second;
  // When neither preferred type is offered, list order decides: offered {2, 1} gives 2.
  return offered.front();
}

long long chooseResolution(const std::set<long long>& supported, long long dpi) {
  if (supported.empty()) return dpi;
  // lower_bound gives the first supported value not below dpi: with {150, 300}, dpi 200 gives 300
  // and dpi 400 falls back to the largest, 300.
  const auto atLeast = supported.lower_bound(dpi);
  return atLeast != supported.end() ? *atLeast : *supported.rbegin();
}

long long preferredDepth(const std::set<long long>& supported, const std::vector<long long>& preferred) {
  for (long long depth : preferred) {
    if (supported.count(depth)) return depth;
  }
  // The set is ordered, so begin() is the smallest supported depth.
  return supported.empty() ? 8 : *supported.begin();
}

long long pixelDataTypeFor(const std::string& mode) {
  return mode == "Gray" || mode == "Text" ? platform::kPixelGray : platform::kPixelRGB;
}

std::string unitTypeName(long long type) {
  switch (type) {
    case 0: return "flatbed";
    case 1: return "positiveTransparency";
    case 2: return "negativeTransparency";
    case 3: return "feeder";
    default: return "unknown";
  }
}

std::string pixelDataTypeName(long long pixelType) {
  static const char* const names[] = {"BW", "gray", "RGB", "palette", "CMY", "CMYK", "YUV", "YUVK", "CIEXYZ"};
  // Types outside the table give "?" rather than indexing past its nine names.
  return pixelType >= 0 && pixelType <= 8 ? names[pixelType] : "?";
}

std::string bitDepthName(long long depth) {
  switch (depth) {
    case 1: return "1bit";
    case 8: return "8bit";
    case 16: return "16bit";
    default: return "?";
  }
}

std::string pagePath(const std::string& outputBase, long long number) {
  // Example: base "/x/page" and number 2 give "/x/page-2.jpg"; pageIndex is incremented before
  // use, so numbering starts at 1.
  return outputBase + "-" + std::to_string(number) + ".jpg";
}

}  // namespace pagegrab
