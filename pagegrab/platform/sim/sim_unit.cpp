/*
 * Simulates one functional unit of a scanner. Every interface call writes a trace line with the
 * device id and unit type. Setters store a value chosen by the unit's read-back policy, which may
 * differ from the one requested. Getters return whatever that policy left in the config, so
 * callers can be tested against devices that snap or ignore settings. The feeder view exists only
 * for units whose type is the document feeder.
 */
#include "sim_unit.h"

#include <utility>

namespace platform::sim {
namespace {

// Closest supported value to wanted; the set must not be empty. Ties go to the larger value.
// Example with {150, 300, 600}: 400 gives 300 (100 below against 200 above), 450 gives 600 on the
// tie, 1200 gives 600, 100 gives 150.
long long nearest(const std::set<long long>& supported, long long wanted) {
  auto above = supported.lower_bound(wanted);
  if (above == supported.end()) return *supported.rbegin();
  if (above == supported.begin() || *above == wanted) return *above;
  const long long below = *std::prev(above);
  return wanted - below < *above - wanted ? below : *above;
}

long long readBack(ReadBack policy, const std::set<long long>& supported, long long current, long long wanted) {
  switch (policy) {
    case ReadBack::Exact: return wanted;
    case ReadBack::Snap: return supported.empty() ? wanted : nearest(supported, wanted);
    case ReadBack::Ignore: return current;
  }
  // Reached only for a policy value outside the enum; it keeps the current value.
  return current;
}

}  // namespace

SimUnit::SimUnit(Trace& trace, std::string deviceId, UnitConfig config)
    : trace_(trace), deviceId_(std::move(deviceId)), config_(std::move(config)) {}

void SimUnit::record(const std::string& call, nlohmann::json value) const {
  nlohmann::json fields{{"device", deviceId_}, {"unit", config_.type}};
  if (!value.is_null()) fields["value"] = std::move(value);
  trace_.record(call, std::move(fields));
}

long long SimUnit::type() const {
  record("unit.type", nullptr);
  return config_.type;
}

// Like setScanArea and setDuplexScanningEnabled, this only traces; the value is not kept anywhere.
void SimUnit::setMeasurementUnit(long long unit) { record("unit.setMeasurementUnit", unit); }

std::set<long long> SimUnit::supportedResolutions() const {
  record("unit.supportedResolutions", nullptr);
  return config_.resolutions;
}

void SimUnit::setResolution(std::uint64_t dpi) {
  record("unit.setResolution", dpi);
  // resolution() afterwards reports the read-back result, which need not equal the requested dpi.
  config_.resolution = readBack(config_.resolutionReadBack, config_.resolutions, config_.resolution,
                                static_cast<long long>(dpi));
}

long long SimUnit::resolution() const {
  record("unit.resolution", nullptr);
  return config_.resolution;
}

std::set<long long> SimUnit::supportedBitDepths() const {
  record("unit.supportedBitDepths", nullptr);
  return config_.bitDepths;
}

void SimUnit::setBitDepth(long long depth) {
  record("unit.setBitDepth", depth);
  config_.bitDepth = readBack(config_.bitDepthReadBack, config_.bitDepths, config_.bitDepth, depth);
}

long long SimUnit::bitDepth() const {
  record("unit.bitDepth", nullptr);
  return config_.bitDepth;
}

void SimUnit::setPixelDataType(long long pixelType) {
  record("unit.setPixelDataType", pixelType);
  config_.pixelType = readBack(config_.pixelTypeReadBack, config_.pixelTypes, config_.pixelType, pixelType);
}

long long SimUnit::pixelDataType() const {
  record("unit.pixelDataType", nullptr);
  return config_.pixelType;
}

Size SimUnit::physicalSize() const {
  record("unit.physicalSize", nullptr);
  return config_.physicalSize;
}

void SimUnit::setScanArea(const Rect& area) {
  record("unit.setScanArea", nlohmann::json::array({area.x, area.y, area.width, area.height}));
}

// Not traced. Units of any other type give null, so callers must check the result before using
// feeder calls.
DocumentFeeder* SimUnit::asDocumentFeeder() { return config_.type == kUnitDocumentFeeder ? this : nullptr; }

bool SimUnit::supportsDuplexScanning() const {
  record("unit.supportsDuplexScanning", nullptr);
  return config_.supportsDuplex;
}

void SimUnit::setDuplexScanningEnabled(bool enabled) { record("unit.setDuplexScanningEnabled", enabled); }

}  // namespace platform::sim
