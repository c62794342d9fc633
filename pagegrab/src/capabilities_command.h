// The capabilities command: whether one scanner has a flatbed, a document
// feeder, and duplex scanning on that feeder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "session_runner.h"

namespace pagegrab {

class CapabilitiesRunner final : public SessionRunner {
 public:
  CapabilitiesRunner(platform::Platform& platform, std::string targetId);

  // {"feeder", "flatbed", "duplex"} as they stand.
  nlohmann::json capabilities() const;

  void didEncounterError(const std::shared_ptr<platform::Device>&, const platform::OptionalError& error) override;
  void didSelectFunctionalUnit(const std::shared_ptr<platform::ScannerDevice>& scanner,
                               const std::shared_ptr<platform::FunctionalUnit>& unit,
                               const platform::OptionalError& error) override;

 private:
  void sessionFailed(const platform::Error& error) override;
  void sessionOpened(const std::shared_ptr<platform::Device>& device) override;
  void readCapabilities(const std::shared_ptr<platform::ScannerDevice>& scanner);
  // The one end of the probe: later failures write nothing.
  void finish(const std::shared_ptr<platform::ScannerDevice>& scanner, const std::optional<std::string>& failure);

  bool awaitingFeederSelect = false;
  bool feeder = false;
  bool flatbed = false;
  bool duplex = false;
};

int runCapabilities(platform::Platform& platform, const std::vector<std::string>& arguments);

}  // namespace pagegrab
