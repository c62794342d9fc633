/*
 * Shared discovery steps: a single mask for scanners at all locations, the required order of
 * delegate, mask and start, and how a scanner's identifier and name are derived with invalid UTF-8
 * repaired.
 */
#include "browsing.h"

#include "output.h"

namespace pagegrab {

std::uint32_t makeBrowsedMask() {
  return platform::kDeviceTypeScanner | platform::kLocationLocal | platform::kLocationShared |
         platform::kLocationBonjour | platform::kLocationBluetooth;
}

void startBrowsing(platform::DeviceBrowser& browser, std::weak_ptr<platform::DeviceBrowserDelegate> delegate) {
  browser.setDelegate(std::move(delegate));
  browser.setBrowsedDeviceTypeMask(makeBrowsedMask());
  browser.start();
}

std::string deviceIdentifier(const platform::Device& device) {
  // An empty string counts as absent, so an empty UUID falls through to the persistent ID.
  if (auto uuid = device.uuidString(); uuid && !uuid->empty()) return repairUtf8(*uuid);
  if (auto persistent = device.persistentIDString(); persistent && !persistent->empty()) return repairUtf8(*persistent);
  return deviceName(device);
}

std::string deviceName(const platform::Device& device) { return repairUtf8(device.name().value_or("")); }

}  // namespace pagegrab
