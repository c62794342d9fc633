// The choices a scan makes from what the scanner offers, and the names it reports them by.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pagegrab {

// The unit a scan uses: the feeder first when `source` is "feeder", else the
// flatbed first, else the first type offered; with nothing offered, the
// selected unit's type (none when no unit is selected either).
std::optional<long long> preferredUnitType(const std::vector<long long>& offered,
                                           std::optional<long long> selectedType, const std::string& source);

// `dpi` when supported, else the next supported resolution above it, else the
// largest; `dpi` itself when the unit names no resolution.
long long chooseResolution(const std::set<long long>& supported, long long dpi);

// The first preferred depth supported, else the smallest supported, else 8.
long long preferredDepth(const std::set<long long>& supported, const std::vector<long long>& preferred);

// RGB for "Color", gray for "Gray" and "Text", RGB for anything else.
long long pixelDataTypeFor(const std::string& mode);

std::string unitTypeName(long long type);
std::string pixelDataTypeName(long long pixelType);
std::string bitDepthName(long long depth);

// "<outputBase>-<number>.jpg"
std::string pagePath(const std::string& outputBase, long long number);

}  // namespace pagegrab
