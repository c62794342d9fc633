// The list command: every scanner the browser reports until discovery goes quiet.
#pragma once

#include <memory>
#include <vector>

#include "platform.h"

namespace pagegrab {

class ScannerListBrowser final : public platform::DeviceBrowserDelegate,
                                 public std::enable_shared_from_this<ScannerListBrowser> {
 public:
  explicit ScannerListBrowser(platform::Platform& platform);

  void start();
  void stop();
  // Discovery has gone quiet: local enumeration is complete and nothing changed for the quiet period.
  bool isQuiet() const;
  const std::vector<std::shared_ptr<platform::ScannerDevice>>& scanners() const { return scanners_; }

  void didAddDevice(platform::DeviceBrowser&, const std::shared_ptr<platform::Device>& device, bool) override;
  void didRemoveDevice(platform::DeviceBrowser&, const std::shared_ptr<platform::Device>& device, bool) override;
  void didEnumerateLocalDevices(platform::DeviceBrowser&) override;

 private:
  platform::Platform& platform_;
  std::unique_ptr<platform::DeviceBrowser> browser_;
  std::vector<std::shared_ptr<platform::ScannerDevice>> scanners_;
  double lastChange_;
  bool enumerated_ = false;
};

void runList(platform::Platform& platform);

}  // namespace pagegrab
