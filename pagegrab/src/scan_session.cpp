// The scan up to its request: session, functional unit and configuration.
#include <cstdint>

#include "constants.h"
#include "files.h"
#include "output.h"
#include "scan_runner.h"
#include "scan_settings.h"

namespace pagegrab {

// The base is constructed first and copies options.id into its target, so moving the parameter
// into the member afterwards leaves that id intact.
ScanRunner::ScanRunner(platform::Platform& platform, ScanOptions options)
    : SessionRunner(platform, options.id), options(std::move(options)) {}

// Only the first failure text survives: a later call, even with nullopt, never replaces or clears
// one already recorded, but every call marks the runner finished, which is what runScan polls.
void ScanRunner::finish(const std::optional<std::string>& text) {
  if (!failure) failure = text;
  didFinish = true;
}

// The base calls this only after its last allowed open attempt has failed, so the text carries
// that attempt's error.
void ScanRunner::sessionFailed(const platform::Error& error) { finish("open session: " + error.description); }

void ScanRunner::sessionOpened(const std::shared_ptr<platform::Device>& device) {
  // The device that opened need not be a scanner; the cast then yields null and the scan ends at
  // once instead of waiting.
  auto scanner = std::dynamic_pointer_cast<platform::ScannerDevice>(device);
  if (!scanner) {
    finish("device is not a scanner");
    return;
  }
  // The callback holds only a weak reference, so a destroyed runner is skipped, and one that has
  // already started scanning or finished, for instance after a device error, does nothing.
  waitForFunctionalUnits(platform, scanner, platform.now() + UNIT_LIST_TIMEOUT,
                         [runner = weakSelf<ScanRunner>(), scanner] {
                           auto self = runner.lock();
                           if (self && !self->startedScan && !self->didFinish) self->prepareUnitAndScan(scanner);
                         });
}

void ScanRunner::didEncounterError(const std::shared_ptr<platform::Device>&, const platform::OptionalError& error) {
  // A call without an error is ignored; a real one ends the scan, though an earlier failure text
  // still wins.
  if (error) finish("device error: " + error->description);
}

void ScanRunner::prepareUnitAndScan(const std::shared_ptr<platform::ScannerDevice>& scanner) {
  const auto selected = scanner->selectedFunctionalUnit();
  const std::optional<long long> selectedType = selected ? std::optional(selected->type()) : std::nullopt;
  // Example: with source "feeder" and the flatbed currently selected, a scanner offering both
  // gives the feeder, so a selection is requested below instead of scanning.
  const auto wanted = preferredUnitType(functionalUnitTypes(*scanner), selectedType, options.source);
  // The feeder is strict: when the preference falls back to the flatbed or another type, the scan
  // fails rather than using it, while other sources accept any unit.
  if (options.source == "feeder" && wanted != platform::kUnitDocumentFeeder) {
    finish("FEEDER_UNAVAILABLE: no document feeder on this scanner");
    return;
  }
  // No unit offered and none selected: nothing could be selected.
  if (!wanted) {
    // requestedUnitType is still unset here, so the text starts with UNIT_SELECT_FAILED.
    failUnitSelect("no functional unit");
    return;
  }
  // Reaching startScan means the selected type equals a present `wanted`, so `selected` is
  // non-null there.
  if (selectedType != wanted) {
    requestUnitSelect(scanner, *wanted);
    return;
  }
  startScan(*scanner, *selected);
}

void ScanRunner::requestUnitSelect(const std::shared_ptr<platform::ScannerDevice>& scanner, long long type) {
  // The flag marks the request as open; whichever of didSelectFunctionalUnit or the timer below
  // clears it first decides the outcome, and the other then does nothing.
  awaitingUnitSelect = true;
  requestedUnitType = type;
  scanner->requestSelectFunctionalUnit(type);
  // After UNIT_SELECT_TIMEOUT the request fails as a time-out, unless an answer has already
  // cleared the flag or the scan has finished.
  platform.dispatchAfter(UNIT_SELECT_TIMEOUT, [runner = weakSelf<ScanRunner>()] {
    auto self = runner.lock();
    if (!self || !self->awaitingUnitSelect || self->didFinish) return;
    self->awaitingUnitSelect = false;
    self->failUnitSelect("timeout");
  });
}

void ScanRunner::failUnitSelect(const std::string& reason) {
  // Only a failed feeder request is reported as FEEDER_UNAVAILABLE; any other type, or none
  // requested, gives UNIT_SELECT_FAILED.
  const bool feeder = requestedUnitType == platform::kUnitDocumentFeeder;
  finish(std::string(feeder ? "FEEDER_UNAVAILABLE" : "UNIT_SELECT_FAILED") + ": " + reason);
}

void ScanRunner::didSelectFunctionalUnit(const std::shared_ptr<platform::ScannerDevice>& scanner,
                                         const std::shared_ptr<platform::FunctionalUnit>& unit,
                                         const platform::OptionalError& error) {
  // Answers that arrive while no request is open, such as after the time-out, are ignored.
  if (!awaitingUnitSelect) return;
  if (error) {
    awaitingUnitSelect = false;
    failUnitSelect(error->description);
    return;
  }
  if (!unit) {
    awaitingUnitSelect = false;
    failUnitSelect("no functional unit reported");
    return;
  }
  // Another unit than the one asked for: the wait goes on.
  if (requestedUnitType && unit->type() != *requestedUnitType) return;
  awaitingUnitSelect = false;
  startScan(*scanner, *unit);
}

void ScanRunner::startScan(platform::ScannerDevice& scanner, platform::FunctionalUnit& unit) {
  // The guard keeps configure and requestScan to a single run even if both the unit wait and a
  // selection answer lead here.
  if (startedScan) return;
  startedScan = true;
  configure(scanner, unit);
  scanner.requestScan();
}

void ScanRunner::configure(platform::ScannerDevice& scanner, platform::FunctionalUnit& unit) {
  unit.setMeasurementUnit(platform::kMeasurementUnitInches);
  if (options.source == "feeder") {
    if (platform::DocumentFeeder* feeder = unit.asDocumentFeeder()) {
      // Duplex is on only when asked for and supported; in every other feeder case it is switched
      // off explicitly.
      feeder->setDuplexScanningEnabled(options.duplex && feeder->supportsDuplexScanning());
    }
  }
  // Example: supported {150, 300, 600} with dpi 200 gives 300, and with dpi 1200 gives 600.
  const long long resolution = chooseResolution(unit.supportedResolutions(), options.dpi);
  // The device takes unsigned resolutions, where a negative one would become
  // enormous: the unit then keeps its own.
  if (resolution >= 0) unit.setResolution(static_cast<std::uint64_t>(resolution));
  applyPixelMode(unit);
  const platform::Size size = unit.physicalSize();
  // The scan area is the unit's whole physical size, starting at the origin.
  unit.setScanArea({0, 0, size.width, size.height});
  // Pages arrive as files in the temporary directory under a fresh document name; didScanToURL
  // then moves each one to its numbered path.
  scanner.setTransferMode(platform::kTransferModeFileBased);
  scanner.setDownloadsDirectory(platform::files::temporaryDirectory());
  scanner.setDocumentName("quorv-scan-" + platform::files::newUUIDString());
  scanner.setDocumentUTI(platform::kJpegTypeIdentifier);
  // The values are read back from the unit, so the line shows what the device kept, which may
  // differ from what was set.
  writeStderr("configured: unit=" + unitTypeName(unit.type()) + " mode=" + options.mode +
              " pixel=" + pixelDataTypeName(unit.pixelDataType()) + " depth=" + bitDepthName(unit.bitDepth()) +
              " dpi=" + std::to_string(unit.resolution()));
}

void ScanRunner::applyPixelMode(platform::FunctionalUnit& unit) {
  unit.setPixelDataType(pixelDataTypeFor(options.mode));
  // 8 bits is preferred over 16 when both are supported; with neither, the smallest supported
  // depth is used.
  unit.setBitDepth(preferredDepth(unit.supportedBitDepths(), {8, 16}));
}

}  // namespace pagegrab
