// A functional unit of a simulated scanner, reading settings back by its policies.
#pragma once

#include <string>

#include "../devices.h"
#include "scenario.h"
#include "trace.h"

namespace platform::sim {

// A single object serves both interfaces: asDocumentFeeder hands back this same object when the
// unit is a feeder.
class SimUnit final : public FunctionalUnit, public DocumentFeeder {
 public:
  SimUnit(Trace& trace, std::string deviceId, UnitConfig config);

  long long type() const override;
  void setMeasurementUnit(long long unit) override;
  std::set<long long> supportedResolutions() const override;
  void setResolution(std::uint64_t dpi) override;
  long long resolution() const override;
  std::set<long long> supportedBitDepths() const override;
  void setBitDepth(long long depth) override;
  long long bitDepth() const override;
  void setPixelDataType(long long pixelType) override;
  long long pixelDataType() const override;
  Size physicalSize() const override;
  void setScanArea(const Rect& area) override;
  DocumentFeeder* asDocumentFeeder() override;
  bool supportsDuplexScanning() const override;
  void setDuplexScanningEnabled(bool enabled) override;

  // Untraced, for the simulated device itself.
  long long unitType() const { return config_.type; }
  // Reads the stored pixel type without a trace line, so the device's own lookups stay out of the
  // trace.
  long long currentPixelType() const { return config_.pixelType; }

 private:
  void record(const std::string& call, nlohmann::json value) const;

  // Held by reference, so the Trace must outlive the unit.
  Trace& trace_;
  const std::string deviceId_;
  // Setters overwrite these fields with read-back values, so the original scenario values are lost
  // after a set.
  UnitConfig config_;  // holds the current values
};

}  // namespace platform::sim
