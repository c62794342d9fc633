// The data that drives the simulated backend: devices with their identity,
// session outcomes, functional units, selection answers and pages, and a
// timeline of arrivals, removals, enumeration and device errors. Times are
// seconds; timeline times count from the start of the device browser.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "../devices.h"
#include "../images.h"

namespace platform::sim {

// What a unit reads back after a setting: the value set, the nearest value
// the unit supports, or its own value unchanged.
enum class ReadBack { Exact, Snap, Ignore };

struct UnitConfig {
  long long type = kUnitFlatbed;
  std::set<long long> resolutions;
  std::set<long long> bitDepths;
  std::set<long long> pixelTypes;
  Size physicalSize{8.5, 11.0};
  bool supportsDuplex = false;
  long long resolution = 100;
  long long bitDepth = 8;
  long long pixelType = kPixelRGB;
  ReadBack resolutionReadBack = ReadBack::Exact;
  ReadBack bitDepthReadBack = ReadBack::Exact;
  ReadBack pixelTypeReadBack = ReadBack::Exact;
};

struct SessionConfig {
  double openDelay = 0.1;
  // Descriptions of the failures of the first session requests; later ones succeed.
  std::vector<std::string> openErrors;
  // The device named in the open callback, when it is another one.
  std::optional<std::string> reportsDevice;
};

struct SelectionConfig {
  double delay = 0.1;
  // A unit of this type is reported first, without error; the answer follows after another delay.
  std::optional<long long> reportFirst;
  // No answer comes (a unit reported first still is).
  bool never = false;
  std::optional<std::string> error;
  bool errorWithUnit = false;
  bool withoutUnit = false;
};

enum class PageKind { Generated, Fixture, Corrupt, Vanish };
enum class Pattern { Gradient, Solid, Checker };

struct PageConfig {
  double after = 0.5;  // after the scan request or the previous page
  PageKind kind = PageKind::Generated;
  std::size_t width = 64;
  std::size_t height = 48;
  Pattern pattern = Pattern::Gradient;
  int gray = 128;
  std::optional<images::ColorSpace> colorSpace;  // default: from the unit's pixel type
  std::string fixture;
};

struct ScanConfig {
  std::vector<PageConfig> pages;
  bool completes = true;
  double completeAfter = 0.2;  // after the last page
  std::optional<std::string> completeError;
  std::string cancelError = "The scan was cancelled.";
  std::size_t inFlightOnCancel = 0;  // pages still delivered after a cancel
  // Virtual time that the program's completion handler is taken to spend.
  double completionHandlerTime = 0;
};

struct DeviceConfig {
  std::string id;
  bool scanner = true;
  std::uint32_t location = kLocationLocal;
  std::optional<std::string> name;
  std::optional<std::string> uuid;
  std::optional<std::string> persistentId;
  SessionConfig session;
  std::optional<std::vector<ListElement>> unitTypes;  // default: the units' types
  std::optional<double> unitTypesAfter = 0.0;         // after the session opened; none: never
  std::vector<UnitConfig> units;
  std::optional<long long> selectedUnit;  // type of the unit selected at first
  SelectionConfig selection;
  ScanConfig scan;
};

enum class EventKind { Add, Remove, Enumerated, DeviceError, SelectCallback };

struct Event {
  double at = 0;
  EventKind kind = EventKind::Add;
  std::string device;
  std::optional<std::string> description;  // device errors; none: no error object
  long long unitType = 0;                   // unsolicited selection callbacks
};

struct Scenario {
  bool realClock = false;
  std::vector<DeviceConfig> devices;
  std::vector<Event> events;
};

// Throws std::runtime_error naming the offending entry.
Scenario parseScenario(const nlohmann::json& document);
Scenario loadScenario(const std::string& path);
// No devices; local enumeration ends at once; real clock.
Scenario emptyScenario();

}  // namespace platform::sim
