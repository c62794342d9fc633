/*
 * Probes one scanner once its session opens. It waits for the unit list, notes whether flatbed and
 * feeder units exist, and, when there is a feeder, has it selected to ask about duplex. Every path
 * ends in finish, which closes the session at most once and sets the flag the waiting loop polls.
 * The selection answer comes through the delegate or is given up after a timeout. The flags are
 * printed whatever was learned, with status 0.
 */
#include "capabilities_command.h"

#include <algorithm>

#include "command_line.h"
#include "constants.h"
#include "output.h"
#include "wait.h"

namespace pagegrab {
namespace {

// False for a null unit and for a unit that is not a document feeder.
bool duplexOf(const std::shared_ptr<platform::FunctionalUnit>& unit) {
  platform::DocumentFeeder* feeder = unit ? unit->asDocumentFeeder() : nullptr;
  return feeder && feeder->supportsDuplexScanning();
}

}  // namespace

CapabilitiesRunner::CapabilitiesRunner(platform::Platform& platform, std::string targetId)
    : SessionRunner(platform, std::move(targetId)) {}

nlohmann::json CapabilitiesRunner::capabilities() const {
  return {{"feeder", feeder}, {"flatbed", flatbed}, {"duplex", duplex}};
}

void CapabilitiesRunner::sessionFailed(const platform::Error& error) {
  finish(nullptr, "open session: " + error.description);
}

void CapabilitiesRunner::sessionOpened(const std::shared_ptr<platform::Device>& device) {
  auto scanner = std::dynamic_pointer_cast<platform::ScannerDevice>(device);
  if (!scanner) {
    finish(nullptr, "device is not a scanner");
    return;
  }
  waitForFunctionalUnits(platform, scanner, platform.now() + UNIT_LIST_TIMEOUT,
                         [runner = weakSelf<CapabilitiesRunner>(), scanner] {
                           auto self = runner.lock();
                           if (self && !self->didFinish) self->readCapabilities(scanner);
                         });
}

void CapabilitiesRunner::readCapabilities(const std::shared_ptr<platform::ScannerDevice>& scanner) {
  const std::vector<long long> types = functionalUnitTypes(*scanner);
  auto offers = [&](long long type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  flatbed = offers(platform::kUnitFlatbed);
  feeder = offers(platform::kUnitDocumentFeeder);
  // Without a feeder, duplex stays false and no selection is requested.
  if (!feeder) {
    finish(scanner, std::nullopt);
    return;
  }
  const auto selected = scanner->selectedFunctionalUnit();
  if (selected && selected->type() == platform::kUnitDocumentFeeder) {
    duplex = duplexOf(selected);
    finish(scanner, std::nullopt);
    return;
  }
  // Set before the request so that a selection reported at once is still taken by
  // didSelectFunctionalUnit.
  awaitingFeederSelect = true;
  scanner->requestSelectFunctionalUnit(platform::kUnitDocumentFeeder);
  // If no selection answer arrives in time, the probe ends with duplex still false.
  platform.dispatchAfter(UNIT_SELECT_TIMEOUT, [runner = weakSelf<CapabilitiesRunner>(), scanner] {
    auto self = runner.lock();
    if (!self || !self->awaitingFeederSelect || self->didFinish) return;
    self->awaitingFeederSelect = false;
    self->finish(scanner, std::nullopt);
  });
}

void CapabilitiesRunner::didSelectFunctionalUnit(const std::shared_ptr<platform::ScannerDevice>& scanner,
                                                 const std::shared_ptr<platform::FunctionalUnit>& unit,
                                                 const platform::OptionalError& error) {
  if (!awaitingFeederSelect) return;
  // Another unit reported without error: the feeder may still come.
  if (!error && unit && unit->type() != platform::kUnitDocumentFeeder) return;
  awaitingFeederSelect = false;
  // Even after an error, the unit passed decides duplex; a null unit gives false.
  duplex = duplexOf(unit);
  finish(scanner, std::nullopt);
}

void CapabilitiesRunner::didEncounterError(const std::shared_ptr<platform::Device>&,
                                           const platform::OptionalError& error) {
  // An error callback that carries no error is ignored.
  if (error) finish(nullptr, "device error: " + error->description);
}

void CapabilitiesRunner::finish(const std::shared_ptr<platform::ScannerDevice>& scanner,
                                const std::optional<std::string>& failure) {
  if (didFinish) return;
  if (failure) writeStderr(*failure);
  // Error paths pass null, so only the success paths close the session here.
  if (scanner) scanner->requestCloseSession();
  didFinish = true;
}

int runCapabilities(platform::Platform& platform, const std::vector<std::string>& arguments) {
  auto runner = std::make_shared<CapabilitiesRunner>(platform, readDeviceIdArgument(arguments));
  runner->start();
  // On timeout, the flags printed are whatever was set so far, all false by default.
  runUntil(platform, platform.now() + DISCOVERY_TIMEOUT + SESSION_TIMEOUT, [&] { return runner->finished(); });
  runner->stop();
  emitJson(runner->capabilities());
  return 0;
}

}  // namespace pagegrab
