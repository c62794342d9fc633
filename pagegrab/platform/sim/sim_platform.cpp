/*
 * Builds the simulated platform from a scenario: each device config becomes a simulated scanner or
 * camera kept by its id, while time and delayed tasks come from one event loop and each loop call
 * is written to the trace.
 */
#include "sim_platform.h"

#include "sim_browser.h"
#include "sim_device.h"

namespace platform::sim {

// Relies on the header's member order: loop_ is built from the already moved scenario_, and trace_
// takes its times from loop_.
SimPlatform::SimPlatform(Scenario scenario, const std::string& tracePath)
    : scenario_(std::move(scenario)), loop_(scenario_.realClock), trace_(tracePath, loop_) {
  // A config whose id repeats an earlier one overwrites that entry.
  for (const DeviceConfig& config : scenario_.devices) {
    if (config.scanner) {
      auto scanner = std::make_shared<SimScanner>(*this, config);
      devices_[config.id] = Entry{scanner, scanner.get()};
    } else {
      auto camera = std::make_shared<SimCamera>(*this, config);
      devices_[config.id] = Entry{camera, camera.get()};
    }
  }
}

double SimPlatform::now() const { return loop_.now(); }

void SimPlatform::runMainLoop(double until) {
  trace_.record("runMainLoop", {{"until", until}});
  loop_.runUntil(until);
}

void SimPlatform::dispatchAfter(double delay, std::function<void()> task) {
  trace_.record("dispatchAfter", {{"delay", delay}});
  loop_.schedule(delay, std::move(task));
}

std::unique_ptr<DeviceBrowser> SimPlatform::makeDeviceBrowser() { return std::make_unique<SimBrowser>(*this); }

std::shared_ptr<Device> SimPlatform::device(const std::string& id) const { return devices_.at(id).device; }

SimDevice& SimPlatform::simDevice(const std::string& id) const { return *devices_.at(id).sim; }

}  // namespace platform::sim
