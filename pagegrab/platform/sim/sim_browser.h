// The simulated device browser: plays the scenario's timeline from its start.
#pragma once

#include <memory>
#include <string>

#include "../devices.h"
#include "sim_platform.h"

namespace platform::sim {

class SimBrowser final : public DeviceBrowser {
 public:
  explicit SimBrowser(SimPlatform& platform);
  ~SimBrowser() override;

  void setDelegate(std::weak_ptr<DeviceBrowserDelegate> delegate) override;
  void setBrowsedDeviceTypeMask(std::uint32_t mask) override;
  void start() override;
  void stop() override;

 private:
  // Shared with the scheduled timeline, which outlives neither a stop nor the browser.
  struct State {
    DeviceBrowser* browser = nullptr;
    std::weak_ptr<DeviceBrowserDelegate> delegate;
    std::uint32_t mask = 0;
    bool running = false;
  };
  void play(const Event& event);
  bool browses(const std::string& id) const;

  SimPlatform& platform_;
  std::shared_ptr<State> state_;
};

}  // namespace platform::sim
