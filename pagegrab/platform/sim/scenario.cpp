/*
 * Turns a JSON scenario into a Scenario: the clock kind, the devices with their units, selection
 * and scan behaviour, and a timeline of events. Every object is checked for unknown keys and every
 * value for type and range. Any problem throws std::runtime_error with text such as scenario:
 * devices[0] "s1".scan.pages[2].pattern: followed by the reason. Devices are parsed first, so
 * their ids are known when reportsDevice and the timeline entries are checked. Missing keys keep
 * the defaults of the config structs or the fallbacks given here.
 */
#include "scenario.h"

#include <fstream>
#include <initializer_list>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace platform::sim {
namespace {

using nlohmann::json;

// Every parse error ends here: fail("devices", "must be an array") throws scenario: devices: must
// be an array.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error("scenario: " + where + ": " + what);
}

// Unknown keys are refused, so a misspelt setting never goes unnoticed.
void allowKeys(const json& object, const std::string& where, std::initializer_list<const char*> keys) {
  // Also the type check for nested objects: anything but an object fails before its keys are
  // looked at.
  if (!object.is_object()) fail(where, "must be an object");
  for (const auto& item : object.items()) {
    bool known = false;
    for (const char* key : keys) known = known || item.key() == key;
    if (!known) fail(where, "unknown key \"" + item.key() + "\"");
  }
}

// A missing key gives the fallback. A present key must convert to T, and a failed conversion is
// reported at where.key. A present null is converted like any other value, so callers that allow
// null test for it first.
template <class T>
T get(const json& object, const char* key, const std::string& where, T fallback) {
  if (!object.contains(key)) return fallback;
  try {
    return object.at(key).get<T>();
  } catch (const json::exception&) {
    fail(where + "." + key, "has the wrong type");
  }
}

double seconds(const json& object, const char* key, const std::string& where, double fallback) {
  const double value = get<double>(object, key, where, fallback);
  // Written as !(value >= 0) so that a NaN fails along with a negative time.
  if (!(value >= 0)) fail(where + "." + key, "must be a time of 0 or more");
  return value;
}

// Identity texts: absent (missing or null), a text, or {"hex": "..."} for
// bytes that are no valid UTF-8.
std::optional<std::string> identityText(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
  const json& value = object.at(key);
  if (value.is_string()) return value.get<std::string>();
  allowKeys(value, where + "." + key, {"hex"});
  // Without a "hex" key the text is empty, which is accepted.
  const std::string hex = get<std::string>(value, "hex", where, "");
  if (hex.size() % 2) fail(where + "." + key, "odd number of hex digits");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    try {
      // Each pair of digits becomes one byte, so "00ff" gives the bytes 0x00 and 0xFF; stoi throws
      // on a pair it cannot read as hex.
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    } catch (const std::exception&) {
      fail(where + "." + key, "bad hex digits");
    }
  }
  return bytes;
}

std::optional<std::string> optionalText(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
  return get<std::string>(object, key, where, "");
}

std::set<long long> numberSet(const json& object, const char* key, const std::string& where) {
  // A missing key gives an empty set, and duplicate values collapse because they go into a
  // std::set.
  const auto values = get<std::vector<long long>>(object, key, where, {});
  for (long long value : values) {
    if (value < 0) fail(where + "." + key, "values must not be negative");
  }
  return {values.begin(), values.end()};
}

ReadBack readBack(const json& object, const char* key, const std::string& where) {
  // A missing policy reads as exact.
  const std::string text = get<std::string>(object, key, where, "exact");
  if (text == "exact") return ReadBack::Exact;
  if (text == "snap") return ReadBack::Snap;
  if (text == "ignore") return ReadBack::Ignore;
  // fail never returns, so no value is needed after it.
  fail(where + "." + key, "must be \"exact\", \"snap\" or \"ignore\"");
}

UnitConfig parseUnit(const json& object, const std::string& where) {
  allowKeys(object, where, {"type", "resolutions", "bitDepths", "pixelTypes", "physicalSize", "duplex", "resolution",
                            "bitDepth", "pixelType", "readBack"});
  UnitConfig unit;
  // A unit without a type is a flatbed.
  unit.type = get<long long>(object, "type", where, kUnitFlatbed);
  unit.resolutions = numberSet(object, "resolutions", where);
  unit.bitDepths = numberSet(object, "bitDepths", where);
  unit.pixelTypes = numberSet(object, "pixelTypes", where);
  // Defaults to 8.5 by 11; any other count of numbers fails.
  const auto size = get<std::vector<double>>(object, "physicalSize", where, {8.5, 11.0});
  if (size.size() != 2) fail(where + ".physicalSize", "must be [width, height]");
  unit.physicalSize = {size[0], size[1]};
  unit.supportsDuplex = get<bool>(object, "duplex", where, false);
  // These three keep the UnitConfig defaults when their keys are missing.
  unit.resolution = get<long long>(object, "resolution", where, unit.resolution);
  unit.bitDepth = get<long long>(object, "bitDepth", where, unit.bitDepth);
  unit.pixelType = get<long long>(object, "pixelType", where, unit.pixelType);
  // Without readBack the unit keeps the UnitConfig policies; with it, each policy it leaves out
  // becomes exact.
  if (object.contains("readBack")) {
    const json& policies = object.at("readBack");
    const std::string at = where + ".readBack";
    allowKeys(policies, at, {"resolution", "bitDepth", "pixelType"});
    unit.resolutionReadBack = readBack(policies, "resolution", at);
    unit.bitDepthReadBack = readBack(policies, "bitDepth", at);
    unit.pixelTypeReadBack = readBack(policies, "pixelType", at);
  }
  return unit;
}

PageConfig parsePage(const json& object, const std::string& where) {
  allowKeys(object, where,
            {"after", "width", "height", "pattern", "gray", "colorSpace", "fixture", "corrupt", "vanish"});
  PageConfig page;
  page.after = seconds(object, "after", where, page.after);
  page.width = get<std::size_t>(object, "width", where, page.width);
  page.height = get<std::size_t>(object, "height", where, page.height);
  const std::string pattern = get<std::string>(object, "pattern", where, "gradient");
  static const std::map<std::string, Pattern> patterns{
      {"gradient", Pattern::Gradient}, {"solid", Pattern::Solid}, {"checker", Pattern::Checker}};
  if (!patterns.count(pattern)) fail(where + ".pattern", "unknown pattern \"" + pattern + "\"");
  page.pattern = patterns.at(pattern);
  // Not range-checked here; makePageImage clamps a solid page's gray to 0-255.
  page.gray = get<int>(object, "gray", where, page.gray);
  // Set only when present, so a page without colorSpace keeps the PageConfig default.
  if (object.contains("colorSpace")) {
    static const std::map<std::string, images::ColorSpace> spaces{
        {"gray", images::ColorSpace::Gray}, {"rgb", images::ColorSpace::RGB}, {"cmyk", images::ColorSpace::CMYK}};
    const std::string space = get<std::string>(object, "colorSpace", where, "");
    if (!spaces.count(space)) fail(where + ".colorSpace", "unknown colour space \"" + space + "\"");
    page.colorSpace = spaces.at(space);
  }
  // A fixture wins over corrupt, and corrupt wins over vanish; keys after the winning one are not
  // even type-checked. With none of them, the kind keeps the PageConfig default.
  if (object.contains("fixture")) {
    page.kind = PageKind::Fixture;
    page.fixture = get<std::string>(object, "fixture", where, "");
  } else if (get<bool>(object, "corrupt", where, false)) {
    page.kind = PageKind::Corrupt;
  } else if (get<bool>(object, "vanish", where, false)) {
    page.kind = PageKind::Vanish;
  }
  return page;
}

ScanConfig parseScan(const json& object, const std::string& where) {
  allowKeys(object, where, {"pages", "completes", "completeAfter", "completeError", "cancelError", "inFlightOnCancel",
                            "completionHandlerTime"});
  ScanConfig scan;
  if (object.contains("pages")) {
    const json& pages = object.at("pages");
    if (!pages.is_array()) fail(where + ".pages", "must be an array");
    for (std::size_t i = 0; i < pages.size(); ++i) {
      scan.pages.push_back(parsePage(pages[i], where + ".pages[" + std::to_string(i) + "]"));
    }
  }
  scan.completes = get<bool>(object, "completes", where, scan.completes);
  scan.completeAfter = seconds(object, "completeAfter", where, scan.completeAfter);
  scan.completeError = optionalText(object, "completeError", where);
  scan.cancelError = get<std::string>(object, "cancelError", where, scan.cancelError);
  // These two fall back to 0 directly rather than to the ScanConfig values.
  scan.inFlightOnCancel = get<std::size_t>(object, "inFlightOnCancel", where, 0);
  scan.completionHandlerTime = seconds(object, "completionHandlerTime", where, 0);
  return scan;
}

SelectionConfig parseSelection(const json& object, const std::string& where) {
  allowKeys(object, where, {"delay", "never", "reportFirst", "error", "errorWithUnit", "withoutUnit"});
  SelectionConfig selection;
  // A missing delay keeps the SelectionConfig default.
  selection.delay = seconds(object, "delay", where, selection.delay);
  selection.never = get<bool>(object, "never", where, false);
  // Left at the SelectionConfig default unless the key is present.
  if (object.contains("reportFirst")) selection.reportFirst = get<long long>(object, "reportFirst", where, 0);
  selection.error = optionalText(object, "error", where);
  selection.errorWithUnit = get<bool>(object, "errorWithUnit", where, false);
  selection.withoutUnit = get<bool>(object, "withoutUnit", where, false);
  return selection;
}

std::vector<ListElement> listElements(const json& array, const std::string& where) {
  if (!array.is_array()) fail(where, "must be an array");
  std::vector<ListElement> elements;
  for (const json& value : array) {
    // Integers are tested first because is_number is also true for them. 3 becomes a long long,
    // 3.5 a double and "3" a string, while true or null fails.
    if (value.is_number_integer()) {
      elements.emplace_back(value.get<long long>());
    } else if (value.is_number()) {
      elements.emplace_back(value.get<double>());
    } else if (value.is_string()) {
      elements.emplace_back(value.get<std::string>());
    } else {
      fail(where, "elements must be numbers or texts");
    }
  }
  return elements;
}

DeviceConfig parseDevice(const json& object, const std::string& where) {
  allowKeys(object, where, {"id", "kind", "location", "name", "uuid", "persistentId", "session", "unitTypes",
                            "unitTypesAfter", "units", "selectedUnit", "selection", "scan"});
  DeviceConfig device;
  device.id = get<std::string>(object, "id", where, "");
  // A missing or empty id is refused, so "" can never name a device later.
  if (device.id.empty()) fail(where, "needs an \"id\"");
  // Later messages name the device, as in devices[0] "s1".kind.
  const std::string at = where + " \"" + device.id + "\"";
  const std::string kind = get<std::string>(object, "kind", at, "scanner");
  if (kind != "scanner" && kind != "camera") fail(at + ".kind", "must be \"scanner\" or \"camera\"");
  device.scanner = kind == "scanner";
  static const std::map<std::string, std::uint32_t> locations{
      {"local", kLocationLocal}, {"shared", kLocationShared}, {"bonjour", kLocationBonjour},
      {"bluetooth", kLocationBluetooth}};
  const std::string location = get<std::string>(object, "location", at, "local");
  if (!locations.count(location)) fail(at + ".location", "unknown location \"" + location + "\"");
  // Stored as one of the location bits of the browse mask.
  device.location = locations.at(location);
  device.name = identityText(object, "name", at);
  device.uuid = identityText(object, "uuid", at);
  device.persistentId = identityText(object, "persistentId", at);
  if (object.contains("session")) {
    const json& session = object.at("session");
    allowKeys(session, at + ".session", {"openDelay", "openErrors", "reportsDevice"});
    device.session.openDelay = seconds(session, "openDelay", at + ".session", device.session.openDelay);
    // An absent openErrors gives an empty list.
    device.session.openErrors = get<std::vector<std::string>>(session, "openErrors", at + ".session", {});
    device.session.reportsDevice = optionalText(session, "reportsDevice", at + ".session");
  }
  if (object.contains("units")) {
    const json& units = object.at("units");
    if (!units.is_array()) fail(at + ".units", "must be an array");
    for (std::size_t i = 0; i < units.size(); ++i) {
      device.units.push_back(parseUnit(units[i], at + ".units[" + std::to_string(i) + "]"));
    }
  }
  if (object.contains("unitTypes")) device.unitTypes = listElements(object.at("unitTypes"), at + ".unitTypes");
  if (object.contains("unitTypesAfter")) {
    // null clears the delay; a number must be 0 or more.
    device.unitTypesAfter = object.at("unitTypesAfter").is_null()
                                ? std::nullopt
                                : std::optional<double>(seconds(object, "unitTypesAfter", at, 0));
  }
  // Must follow the units: the first unit's type is the default selection, which an explicit
  // selectedUnit replaces and null clears.
  if (!device.units.empty()) device.selectedUnit = device.units.front().type;
  if (object.contains("selectedUnit")) {
    device.selectedUnit = object.at("selectedUnit").is_null()
                              ? std::nullopt
                              : std::optional<long long>(get<long long>(object, "selectedUnit", at, 0));
  }
  if (object.contains("selection")) device.selection = parseSelection(object.at("selection"), at + ".selection");
  if (object.contains("scan")) device.scan = parseScan(object.at("scan"), at + ".scan");
  return device;
}

Event parseEvent(const json& object, const std::string& where, const std::set<std::string>& ids) {
  allowKeys(object, where, {"at", "add", "remove", "enumerated", "deviceError", "description", "selectCallback",
                            "unitType"});
  Event event;
  event.at = seconds(object, "at", where, 0);
  // A missing key yields "", which no device has, so it fails with no device "".
  auto deviceOf = [&](const char* key) {
    const std::string id = get<std::string>(object, key, where, "");
    if (!ids.count(id)) fail(where + "." + key, "no device \"" + id + "\"");
    return id;
  };
  // The first key found in this order decides the kind. Other kind keys in the same entry pass
  // allowKeys but are ignored, so {"add": "a", "remove": "b"} adds a.
  if (object.contains("add")) {
    event.kind = EventKind::Add;
    event.device = deviceOf("add");
  } else if (object.contains("remove")) {
    event.kind = EventKind::Remove;
    event.device = deviceOf("remove");
  } else if (object.contains("enumerated")) {
    event.kind = EventKind::Enumerated;
  } else if (object.contains("deviceError")) {
    event.kind = EventKind::DeviceError;
    event.device = deviceOf("deviceError");
    // The description may be absent or null.
    event.description = optionalText(object, "description", where);
  } else if (object.contains("selectCallback")) {
    event.kind = EventKind::SelectCallback;
    event.device = deviceOf("selectCallback");
    // Defaults to 0, the flatbed unit type.
    event.unitType = get<long long>(object, "unitType", where, 0);
  } else {
    fail(where, "needs one of \"add\", \"remove\", \"enumerated\", \"deviceError\", \"selectCallback\"");
  }
  return event;
}

}  // namespace

Scenario parseScenario(const json& document) {
  allowKeys(document, "top level", {"clock", "devices", "timeline"});
  Scenario scenario;
  // A scenario without clock runs on virtual time.
  const std::string clock = get<std::string>(document, "clock", "top level", "virtual");
  if (clock != "virtual" && clock != "real") fail("clock", "must be \"virtual\" or \"real\"");
  scenario.realClock = clock == "real";
  std::set<std::string> ids;
  if (document.contains("devices")) {
    const json& devices = document.at("devices");
    // devices and timeline are optional; a missing list is simply empty.
    if (!devices.is_array()) fail("devices", "must be an array");
    for (std::size_t i = 0; i < devices.size(); ++i) {
      scenario.devices.push_back(parseDevice(devices[i], "devices[" + std::to_string(i) + "]"));
      // insert reports a duplicate id, which fails once that device has been parsed.
      if (!ids.insert(scenario.devices.back().id).second) fail("devices", "\"" + scenario.devices.back().id + "\" twice");
    }
  }
  // A second pass, so a device may report one that is listed after it.
  for (const DeviceConfig& device : scenario.devices) {
    if (device.session.reportsDevice && !ids.count(*device.session.reportsDevice)) {
      fail("device \"" + device.id + "\".session.reportsDevice", "no device \"" + *device.session.reportsDevice + "\"");
    }
  }
  if (document.contains("timeline")) {
    const json& timeline = document.at("timeline");
    if (!timeline.is_array()) fail("timeline", "must be an array");
    for (std::size_t i = 0; i < timeline.size(); ++i) {
      // Events keep the file's order here; each device named must be one that was parsed.
      scenario.events.push_back(parseEvent(timeline[i], "timeline[" + std::to_string(i) + "]", ids));
    }
  }
  return scenario;
}

Scenario loadScenario(const std::string& path) {
  std::ifstream stream(path);
  // A file that cannot be opened is reported apart from one that is no JSON.
  if (!stream) throw std::runtime_error("scenario: cannot open \"" + path + "\"");
  json document;
  try {
    // Parse errors become runtime_error, so callers catch one exception type and the message names
    // the file.
    document = json::parse(stream);
  } catch (const json::exception& error) {
    throw std::runtime_error("scenario: \"" + path + "\" is no JSON: " + error.what());
  }
  return parseScenario(document);
}

Scenario emptyScenario() {
  Scenario scenario;
  // No devices, the real clock, and a single enumeration event at time 0.
  scenario.realClock = true;
  scenario.events.push_back(Event{0, EventKind::Enumerated, "", std::nullopt, 0});
  return scenario;
}

}  // namespace platform::sim
