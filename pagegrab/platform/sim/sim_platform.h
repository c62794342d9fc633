// The simulated platform: scenario devices on the simulated run loop.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "../platform.h"
#include "event_loop.h"
#include "scenario.h"
#include "trace.h"

namespace platform::sim {

class SimDevice;

class SimPlatform final : public Platform {
 public:
  SimPlatform(Scenario scenario, const std::string& tracePath);

  double now() const override;
  void runMainLoop(double until) override;
  void dispatchAfter(double delay, std::function<void()> task) override;
  std::unique_ptr<DeviceBrowser> makeDeviceBrowser() override;

  EventLoop& loop() { return loop_; }
  Trace& trace() { return trace_; }
  const Scenario& scenario() const { return scenario_; }
  // Devices of the scenario by id; every id of a parsed scenario exists.
  std::shared_ptr<Device> device(const std::string& id) const;
  SimDevice& simDevice(const std::string& id) const;

 private:
  struct Entry {
    std::shared_ptr<Device> device;
    SimDevice* sim;
  };
  const Scenario scenario_;
  EventLoop loop_;
  Trace trace_;
  std::map<std::string, Entry> devices_;
};

}  // namespace platform::sim
