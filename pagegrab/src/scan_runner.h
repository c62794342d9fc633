// One scan: choosing the scanner and its functional unit, configuring them,
// receiving the pages into numbered files and reporting the outcome.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "session_runner.h"

namespace pagegrab {

class ScanRunner final : public SessionRunner {
 public:
  ScanRunner(platform::Platform& platform, ScanOptions options);

  long long pagesReceived() const { return pageIndex; }
  // Writes the outcome of a finished scan and returns the exit code.
  int report() const;

  void didEncounterError(const std::shared_ptr<platform::Device>&, const platform::OptionalError& error) override;
  void didSelectFunctionalUnit(const std::shared_ptr<platform::ScannerDevice>& scanner,
                               const std::shared_ptr<platform::FunctionalUnit>& unit,
                               const platform::OptionalError& error) override;
  void didScanToURL(const std::shared_ptr<platform::ScannerDevice>& scanner, const std::string& path) override;
  void didCompleteScan(const std::shared_ptr<platform::ScannerDevice>& scanner,
                       const platform::OptionalError& error) override;

 private:
  void sessionFailed(const platform::Error& error) override;
  void sessionOpened(const std::shared_ptr<platform::Device>& device) override;
  // Ends the scan; keeps the first failure text recorded.
  void finish(const std::optional<std::string>& failure);
  void prepareUnitAndScan(const std::shared_ptr<platform::ScannerDevice>& scanner);
  void requestUnitSelect(const std::shared_ptr<platform::ScannerDevice>& scanner, long long type);
  void failUnitSelect(const std::string& reason);
  void startScan(platform::ScannerDevice& scanner, platform::FunctionalUnit& unit);
  void configure(platform::ScannerDevice& scanner, platform::FunctionalUnit& unit);
  void applyPixelMode(platform::FunctionalUnit& unit);

  const ScanOptions options;
  bool startedScan = false;
  std::optional<std::string> failure;
  bool awaitingUnitSelect = false;
  std::optional<long long> requestedUnitType;
  std::vector<std::string> pagePaths;
  long long pageIndex = 0;
  // Set once "--single" has cancelled the scan, whose completion error then means nothing.
  bool cancelRequested = false;
  // An error that ended the scan after pages were saved.
  std::optional<std::string> completionError;
};

int runScan(platform::Platform& platform, const ScanOptions& options);

}  // namespace pagegrab
