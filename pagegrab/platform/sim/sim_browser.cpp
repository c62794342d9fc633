/*
 * Replays the scenario's timeline against the program's browser delegate and the simulated
 * devices. `start` schedules every event once, and each scheduled call reaches `play` only through
 * the shared `State`, so a stop or the browser's destruction silences events still pending. `play`
 * forwards add and remove events only for devices the type mask covers, while device errors and
 * unsolicited selection callbacks go to the device whatever the mask.
 */
#include "sim_browser.h"

#include "sim_device.h"


namespace platform::sim {

SimBrowser::SimBrowser(SimPlatform& platform) : platform_(platform), state_(std::make_shared<State>()) {
  state_->browser = this;
}

// Pending timeline calls keep `State` alive after the browser is gone; clearing both fields makes
// each of them do nothing when it fires.
SimBrowser::~SimBrowser() {
  state_->running = false;
  state_->browser = nullptr;
}

void SimBrowser::setDelegate(std::weak_ptr<DeviceBrowserDelegate> delegate) {
  platform_.trace().record("browser.setDelegate");
  state_->delegate = std::move(delegate);
}

void SimBrowser::setBrowsedDeviceTypeMask(std::uint32_t mask) {
  platform_.trace().record("browser.setBrowsedDeviceTypeMask", {{"value", mask}});
  state_->mask = mask;
}

void SimBrowser::start() {
  platform_.trace().record("browser.start");
  // A second start while running schedules nothing, so the timeline is not played twice.
  if (state_->running) return;
  state_->running = true;
  for (const Event& event : platform_.scenario().events) {
    platform_.loop().schedule(event.at, [state = state_, &event] {
      if (state->running && state->browser) static_cast<SimBrowser*>(state->browser)->play(event);
    });
  }
}

void SimBrowser::stop() {
  platform_.trace().record("browser.stop");
  state_->running = false;
}

bool SimBrowser::browses(const std::string& id) const {
  const DeviceConfig& config = platform_.simDevice(id).config();
  const std::uint32_t type = config.scanner ? kDeviceTypeScanner : kDeviceTypeCamera;
  // A device is browsed only when the mask holds both its type bit and its location bit; a mask of
  // zero hides every device.
  return (state_->mask & type) && (state_->mask & config.location);
}

void SimBrowser::play(const Event& event) {
  const std::shared_ptr<DeviceBrowserDelegate> delegate = state_->delegate.lock();
  switch (event.kind) {
    case EventKind::Add:
      if (delegate && browses(event.device)) delegate->didAddDevice(*this, platform_.device(event.device), false);
      break;
    case EventKind::Remove:
      // An unbrowsed device gets neither the browser's removal callback nor its own, so its
      // session state stays as it was.
      if (!browses(event.device)) break;
      if (delegate) delegate->didRemoveDevice(*this, platform_.device(event.device), false);
      platform_.simDevice(event.device).deliverRemoval();
      break;
    case EventKind::Enumerated:
      if (delegate) delegate->didEnumerateLocalDevices(*this);
      break;
    case EventKind::DeviceError:
      platform_.simDevice(event.device).deliverError(event.description);
      break;
    case EventKind::SelectCallback:
      platform_.simDevice(event.device).deliverUnsolicitedSelection(event.unitType);
      break;
  }
}

}  // namespace platform::sim
