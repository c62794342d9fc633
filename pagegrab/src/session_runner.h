// What the capability probe and the scan share: choosing the wanted scanner
// as the browser reports it, opening its session with delayed retries, and
// waiting for its list of functional units.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace pagegrab {

class SessionRunner : public platform::DeviceBrowserDelegate,
                      public platform::DeviceDelegate,
                      public std::enable_shared_from_this<SessionRunner> {
 public:
  void start();
  void stop();
  bool finished() const { return didFinish; }
  bool hasScanner() const { return selectedScanner != nullptr; }

  void didAddDevice(platform::DeviceBrowser&, const std::shared_ptr<platform::Device>& device, bool) override;
  void didRemoveDevice(platform::DeviceBrowser&, const std::shared_ptr<platform::Device>&, bool) override {}
  void didEnumerateLocalDevices(platform::DeviceBrowser&) override {}
  void didOpenSession(const std::shared_ptr<platform::Device>& device,
                      const platform::OptionalError& error) override;

 protected:
  SessionRunner(platform::Platform& platform, std::string targetId);

  bool matchesTarget(const platform::ScannerDevice& scanner) const;
  void attemptOpenSession();
  // The last session request failed too.
  virtual void sessionFailed(const platform::Error& error) = 0;
  virtual void sessionOpened(const std::shared_ptr<platform::Device>& device) = 0;

  template <class Runner>
  std::weak_ptr<Runner> weakSelf() {
    return std::static_pointer_cast<Runner>(shared_from_this());
  }

  static constexpr double openInitialDelay = 1.5;
  static constexpr double openRetryDelay = 2.0;

  platform::Platform& platform;
  const std::unique_ptr<platform::DeviceBrowser> browser;
  const std::string targetId;
  std::shared_ptr<platform::ScannerDevice> selectedScanner;
  bool didFinish = false;
  long long openAttemptsLeft = 5;
};

// Calls `completion` once: when the scanner lists a functional-unit type, or when `deadline` has passed.
void waitForFunctionalUnits(platform::Platform& platform, std::shared_ptr<platform::ScannerDevice> scanner,
                            double deadline, std::function<void()> completion);

// The scanner's functional-unit types that are integers.
std::vector<long long> functionalUnitTypes(const platform::ScannerDevice& scanner);

}  // namespace pagegrab
