/*
 * Plays device behaviour from a `DeviceConfig` on the platform's event loop, recording each call
 * to the trace with the device's id. Sessions open after a delay and may fail a configured number
 * of times, and the open time gates the scanner's unit type list. The scanner keeps its units, the
 * selected one and a scan state: `requestScan` schedules every page and a completion, `cancelScan`
 * cuts the pages allowed and replaces the completion, and scan and completion numbers make stale
 * scheduled calls return without effect. Every result reaches the program only through the
 * delegate, and only while it is still alive.
 */
#include "sim_device.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../files.h"

namespace platform::sim {

template <class Base>
void SimDeviceBase<Base>::record(const std::string& call, nlohmann::json fields) const {
  fields["device"] = config_.id;
  platform_.trace().record(call, std::move(fields));
}

template <class Base>
std::optional<std::string> SimDeviceBase<Base>::name() const {
  record("device.name");
  return config_.name;
}

template <class Base>
std::optional<std::string> SimDeviceBase<Base>::uuidString() const {
  record("device.uuidString");
  return config_.uuid;
}

template <class Base>
std::optional<std::string> SimDeviceBase<Base>::persistentIDString() const {
  record("device.persistentIDString");
  return config_.persistentId;
}

template <class Base>
void SimDeviceBase<Base>::setDelegate(std::weak_ptr<DeviceDelegate> delegate) {
  record("device.setDelegate");
  delegate_ = std::move(delegate);
}

template <class Base>
void SimDeviceBase<Base>::requestOpenSession() {
  record("device.requestOpenSession");
  // Requests are counted from zero across the device's life, so with two open errors the first two
  // requests fail and the third opens the session.
  const std::size_t request = openRequests_++;
  platform_.loop().schedule(config_.session.openDelay, [this, request] {
    OptionalError error;
    if (request < config_.session.openErrors.size()) {
      error = Error{config_.session.openErrors[request]};
    } else {
      // The session state is set before the callback so the delegate already sees an open session
      // inside it.
      sessionOpen_ = true;
      sessionOpenedAt_ = platform_.now();
    }
    const auto& reported = config_.session.reportsDevice;
    // With `reportsDevice` set, the callback names that other device, even though the session that
    // opened is this device's.
    const std::shared_ptr<Device> device = reported ? platform_.device(*reported) : this->shared_from_this();
    notify([&](DeviceDelegate& delegate) { delegate.didOpenSession(device, error); });
  });
}

template <class Base>
void SimDeviceBase<Base>::requestCloseSession() {
  record("device.requestCloseSession");
  platform_.loop().schedule(0.05, [this] {
    sessionOpen_ = false;
    notify([&](DeviceDelegate& delegate) { delegate.didCloseSession(this->shared_from_this(), std::nullopt); });
  });
}

template <class Base>
void SimDeviceBase<Base>::deliverError(const std::optional<std::string>& description) {
  OptionalError error;
  // No description gives a callback with no error object at all.
  if (description) error = Error{*description};
  notify([&](DeviceDelegate& delegate) { delegate.didEncounterError(this->shared_from_this(), error); });
}

template <class Base>
void SimDeviceBase<Base>::deliverRemoval() {
  // Clearing the session also empties the unit type list from then on.
  sessionOpen_ = false;
  notify([&](DeviceDelegate& delegate) { delegate.didRemoveDevice(this->shared_from_this()); });
}

// The template's members are defined only here, so both device kinds are instantiated explicitly
// for the other files to link against.
template class SimDeviceBase<Device>;
template class SimDeviceBase<ScannerDevice>;

SimScanner::SimScanner(SimPlatform& platform, const DeviceConfig& config) : SimDeviceBase(platform, config) {
  for (const UnitConfig& unit : config.units) {
    units_.push_back(std::make_shared<SimUnit>(platform.trace(), config.id, unit));
  }
  // A configured type with no matching unit leaves no unit selected.
  if (config.selectedUnit) selected_ = unitOfType(*config.selectedUnit);
}

std::shared_ptr<ScannerDevice> SimScanner::self() {
  return std::static_pointer_cast<ScannerDevice>(shared_from_this());
}

std::shared_ptr<SimUnit> SimScanner::unitOfType(long long type) const {
  for (const auto& unit : units_) {
    if (unit->unitType() == type) return unit;
  }
  return nullptr;
}

std::vector<ListElement> SimScanner::availableFunctionalUnitTypes() const {
  record("scanner.availableFunctionalUnitTypes");
  // Types are listed only once the session has been open for `unitTypesAfter` seconds; for
  // example, opened at 2.0 with 0.5 gives an empty list until 2.5, and no value gives an empty
  // list for good.
  const bool listed = sessionOpen_ && config_.unitTypesAfter &&
                      platform_.now() >= sessionOpenedAt_ + *config_.unitTypesAfter;
  if (!listed) return {};
  // A configured list is returned as it stands and may name types that have no unit.
  if (config_.unitTypes) return *config_.unitTypes;
  std::vector<ListElement> types;
  for (const auto& unit : units_) types.emplace_back(unit->unitType());
  return types;
}

std::shared_ptr<FunctionalUnit> SimScanner::selectedFunctionalUnit() const {
  record("scanner.selectedFunctionalUnit");
  return selected_;
}

void SimScanner::requestSelectFunctionalUnit(long long type) {
  record("scanner.requestSelectFunctionalUnit", {{"value", type}});
  const SelectionConfig& selection = config_.selection;
  double delay = selection.delay;
  if (selection.reportFirst) {
    const long long first = *selection.reportFirst;
    platform_.loop().schedule(delay, [this, first] { deliverUnsolicitedSelection(first); });
    // The answer comes a second delay later; with a delay of 0.1 the unit is reported at 0.1 and
    // the answer at 0.2.
    delay *= 2;
  }
  // `never` drops only the answer; a unit reported first still arrives.
  if (!selection.never) platform_.loop().schedule(delay, [this, type] { answerSelection(type); });
}

void SimScanner::deliverUnsolicitedSelection(long long type) {
  std::shared_ptr<SimUnit> unit = unitOfType(type);
  // An unknown type gets a fresh unit with default settings; it is neither stored among the units
  // nor selected.
  if (!unit) {
    UnitConfig config;
    config.type = type;
    unit = std::make_shared<SimUnit>(platform_.trace(), config_.id, config);
  }
  notify([&](DeviceDelegate& delegate) { delegate.didSelectFunctionalUnit(self(), unit, std::nullopt); });
}

void SimScanner::answerSelection(long long type) {
  const SelectionConfig& selection = config_.selection;
  std::shared_ptr<FunctionalUnit> unit;
  OptionalError error;
  // An error leaves the selection as it was, and the unit goes with the error only when
  // `errorWithUnit` is set.
  if (selection.error) {
    error = Error{*selection.error};
    if (selection.errorWithUnit) unit = unitOfType(type);
  } else if (!selection.withoutUnit) {
    // A type with no unit clears the selection and reports an error together with the null unit.
    selected_ = unitOfType(type);
    unit = selected_;
    if (!unit) error = Error{"The functional unit is not available."};
  }
  notify([&](DeviceDelegate& delegate) { delegate.didSelectFunctionalUnit(self(), unit, error); });
}

void SimScanner::setTransferMode(long long mode) { record("scanner.setTransferMode", {{"value", mode}}); }

void SimScanner::setDownloadsDirectory(const std::string& path) {
  record("scanner.setDownloadsDirectory", {{"value", path}});
  downloadsDirectory_ = path;
}

void SimScanner::setDocumentName(const std::string& name) {
  record("scanner.setDocumentName", {{"value", name}});
  documentName_ = name;
}

void SimScanner::setDocumentUTI(const std::string& uti) { record("scanner.setDocumentUTI", {{"value", uti}}); }

void SimScanner::requestScan() {
  record("scanner.requestScan");
  // A request while a scan runs is ignored; without a completion, `scanning_` stays set until a
  // cancel completes it.
  if (scanning_) return;
  scanning_ = true;
  cancelled_ = false;
  delivered_ = 0;
  // New numbers make pages and completions still scheduled from an earlier scan return without
  // effect.
  const unsigned scan = ++scanNumber_;
  const unsigned completion = ++completionNumber_;
  const ScanConfig& config = config_.scan;
  allowedPages_ = config.pages.size();
  pageDue_.clear();
  double after = 0;
  for (std::size_t index = 0; index < config.pages.size(); ++index) {
    // Page delays add up; pages after 0.5 and 0.5 with `completeAfter` 0.2 arrive at 0.5 and 1.0
    // and complete at 1.2.
    after += config.pages[index].after;
    pageDue_.push_back(platform_.now() + after);
    platform_.loop().schedule(after, [this, index, scan] { deliverPage(index, scan); });
  }
  if (config.completes) {
    platform_.loop().schedule(after + config.completeAfter,
                              [this, error = config.completeError, completion] { complete(error, completion); });
  }
}

void SimScanner::cancelScan() {
  record("scanner.cancelScan");
  if (!scanning_ || cancelled_) return;
  cancelled_ = true;
  // Pages already on their way still arrive; the completion follows the last of them.
  allowedPages_ = std::min(pageDue_.size(), delivered_ + config_.scan.inFlightOnCancel);
  // With nothing in flight, including when all pages are already delivered, the completion is
  // timed from now.
  const double last = allowedPages_ > delivered_ ? pageDue_[allowedPages_ - 1] : platform_.now();
  // Taking a new number voids the completion scheduled by the scan request, so only the cancel
  // error is reported.
  const unsigned completion = ++completionNumber_;
  platform_.loop().schedule(last - platform_.now() + config_.scan.completeAfter,
                            [this, completion] { complete(config_.scan.cancelError, completion); });
}

std::string SimScanner::writePage(const PageConfig& page, std::size_t number) const {
  // Files go to the temporary directory and are named "scan" unless the program set these, and
  // numbered from one, as in scan-1.jpg.
  const std::string folder = downloadsDirectory_.empty() ? files::temporaryDirectory() : downloadsDirectory_;
  const std::string path =
      folder + "/" + (documentName_.empty() ? "scan" : documentName_) + "-" + std::to_string(number) + ".jpg";
  switch (page.kind) {
    case PageKind::Generated: {
      images::ColorSpace space = images::ColorSpace::RGB;
      if (page.colorSpace) {
        space = *page.colorSpace;
      } else if (selected_ && (selected_->currentPixelType() == kPixelGray || selected_->currentPixelType() == kPixelBW)) {
        space = images::ColorSpace::Gray;
      }
      images::writeJpeg(path, makePageImage(page, space), 0.95);
      break;
    }
    case PageKind::Fixture: {
      std::error_code ignored;
      // Copy failures are ignored and the path is reported anyway.
      std::filesystem::copy_file(page.fixture, path, std::filesystem::copy_options::overwrite_existing, ignored);
      break;
    }
    case PageKind::Corrupt:
      std::ofstream(path, std::ios::binary) << "this is no JPEG";
      break;
    case PageKind::Vanish:
      // No file is written, yet the path is still delivered to the delegate.
      break;
  }
  return path;
}

void SimScanner::deliverPage(std::size_t index, unsigned scan) {
  // Pages of an earlier scan and pages cut by a cancel are dropped here.
  if (scan != scanNumber_ || index >= allowedPages_) return;
  delivered_ = index + 1;
  const std::string path = writePage(config_.scan.pages[index], index + 1);
  notify([&](DeviceDelegate& delegate) { delegate.didScanToURL(self(), path); });
}

void SimScanner::complete(const std::optional<std::string>& error, unsigned completion) {
  if (completion != completionNumber_ || !scanning_) return;
  // Scanning ends before the callback, so a scan requested from inside it is accepted.
  scanning_ = false;
  OptionalError reported;
  if (error) reported = Error{*error};
  notify([&](DeviceDelegate& delegate) { delegate.didCompleteScan(self(), reported); });
  // Virtual time advances after the callback, as though the completion handler had taken that
  // long.
  platform_.loop().spend(config_.scan.completionHandlerTime);
}

}  // namespace platform::sim
