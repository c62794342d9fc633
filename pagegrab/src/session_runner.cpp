/*
 * The browser reports devices to didAddDevice, which keeps the first scanner matching the target
 * and, after a fixed delay, asks to open its session. didOpenSession either hands the opened
 * device to the subclass or schedules another attempt until the attempts run out. Every delayed
 * callback holds a weak reference, so a runner that is gone is never touched. The free helpers
 * poll a scanner's unit list until it fills or a deadline passes, and pick out its integer unit
 * types.
 */
#include "session_runner.h"

#include <cmath>
#include <limits>

#include "browsing.h"
#include "constants.h"

namespace pagegrab {

SessionRunner::SessionRunner(platform::Platform& platform, std::string targetId)
    : platform(platform), browser(platform.makeDeviceBrowser()), targetId(std::move(targetId)) {}

// The runner must already be owned by a shared_ptr; otherwise weak_from_this is empty and no
// callback can reach it.
void SessionRunner::start() { startBrowsing(*browser, weak_from_this()); }

void SessionRunner::stop() { browser->stop(); }

bool SessionRunner::matchesTarget(const platform::ScannerDevice& scanner) const {
  // An empty target matches any scanner; otherwise the identifier or the name must equal it
  // exactly.
  return targetId.empty() || deviceIdentifier(scanner) == targetId || deviceName(scanner) == targetId;
}

void SessionRunner::didAddDevice(platform::DeviceBrowser&, const std::shared_ptr<platform::Device>& device, bool) {
  // The first matching scanner is the one; later ones are never considered.
  if (selectedScanner) return;
  auto scanner = std::dynamic_pointer_cast<platform::ScannerDevice>(device);
  if (!scanner || !matchesTarget(*scanner)) return;
  selectedScanner = scanner;
  scanner->setDelegate(weak_from_this());
  platform.dispatchAfter(openInitialDelay, [runner = weak_from_this()] {
    if (auto self = runner.lock()) self->attemptOpenSession();
  });
}

void SessionRunner::attemptOpenSession() {
  // No further attempt is made once the runner has finished, for instance after a device error.
  if (!selectedScanner || didFinish) return;
  // The counter starts at 5 and drops on each request, so the fifth failure finds it at 0 and
  // reaches sessionFailed: five requests in all.
  --openAttemptsLeft;
  selectedScanner->requestOpenSession();
}

void SessionRunner::didOpenSession(const std::shared_ptr<platform::Device>& device,
                                   const platform::OptionalError& error) {
  if (!error) {
    sessionOpened(device);
  } else if (openAttemptsLeft > 0) {
    platform.dispatchAfter(openRetryDelay, [runner = weak_from_this()] {
      if (auto self = runner.lock()) self->attemptOpenSession();
    });
  } else {
    sessionFailed(*error);
  }
}

void waitForFunctionalUnits(platform::Platform& platform, std::shared_ptr<platform::ScannerDevice> scanner,
                            double deadline, std::function<void()> completion) {
  // Polling stops as soon as a type is listed or the deadline is reached, and completion then runs
  // exactly once.
  if (scanner->availableFunctionalUnitTypes().empty() && platform.now() < deadline) {
    // The platform is captured by reference, so it must outlive the polling.
    platform.dispatchAfter(UNIT_LIST_POLL_INTERVAL, [&platform, scanner, deadline, completion] {
      waitForFunctionalUnits(platform, scanner, deadline, completion);
    });
    return;
  }
  completion();
}

std::vector<long long> functionalUnitTypes(const platform::ScannerDevice& scanner) {
  std::vector<long long> types;
  for (const platform::ListElement& element : scanner.availableFunctionalUnitTypes()) {
    if (const long long* integer = std::get_if<long long>(&element)) {
      types.push_back(*integer);
    } else if (const double* number = std::get_if<double>(&element);
               number && std::trunc(*number) == *number && std::fabs(*number) < 9.2e18) {
      types.push_back(static_cast<long long>(*number));
    }
  }
  return types;
}

}  // namespace pagegrab
