/*
 * Lists scanners by browsing until discovery goes quiet or the discovery timeout passes, then
 * prints a JSON array of identifiers and names. The delegate keeps scanners in the order reported
 * and stamps the time of each change. The run loop advances in short slices so quietness is
 * checked between them.
 */
#include "list_command.h"

#include <algorithm>

#include "browsing.h"
#include "constants.h"
#include "output.h"

namespace pagegrab {

ScannerListBrowser::ScannerListBrowser(platform::Platform& platform)
    : platform_(platform), browser_(platform.makeDeviceBrowser()), lastChange_(platform.now()) {}

// The object must be owned by a shared_ptr, or weak_from_this yields an empty delegate.
void ScannerListBrowser::start() { startBrowsing(*browser_, weak_from_this()); }

void ScannerListBrowser::stop() { browser_->stop(); }

bool ScannerListBrowser::isQuiet() const {
  // Example: enumeration finished at t=1.0 with no change after it is quiet once the time passes
  // 1.7.
  return enumerated_ && platform_.now() - lastChange_ > DISCOVERY_QUIET_PERIOD;
}

void ScannerListBrowser::didAddDevice(platform::DeviceBrowser&, const std::shared_ptr<platform::Device>& device,
                                      bool) {
  auto scanner = std::dynamic_pointer_cast<platform::ScannerDevice>(device);
  if (!scanner) return;
  // A scanner reported twice is listed twice.
  scanners_.push_back(std::move(scanner));
  lastChange_ = platform_.now();
}

void ScannerListBrowser::didRemoveDevice(platform::DeviceBrowser&, const std::shared_ptr<platform::Device>& device,
                                         bool) {
  // Matches by object identity, so every copy of a scanner reported twice is removed.
  scanners_.erase(std::remove_if(scanners_.begin(), scanners_.end(),
                                 [&](const auto& scanner) { return scanner.get() == device.get(); }),
                  scanners_.end());
  lastChange_ = platform_.now();
}

void ScannerListBrowser::didEnumerateLocalDevices(platform::DeviceBrowser&) {
  enumerated_ = true;
  lastChange_ = platform_.now();
}

void runList(platform::Platform& platform) {
  auto list = std::make_shared<ScannerListBrowser>(platform);
  list->start();
  const double deadline = platform.now() + DISCOVERY_TIMEOUT;
  while (platform.now() < deadline && !list->isQuiet()) {
    platform.runMainLoop(platform.now() + RUN_LOOP_SLICE);
  }
  list->stop();
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& scanner : list->scanners()) {
    // A scanner whose name is empty keeps the empty name; only one with no name at all is listed
    // as Unknown scanner.
    const bool named = scanner->name().has_value();
    entries.push_back({{"deviceId", deviceIdentifier(*scanner)},
                       {"name", named ? deviceName(*scanner) : "Unknown scanner"}});
  }
  emitJson(entries);
}

}  // namespace pagegrab
