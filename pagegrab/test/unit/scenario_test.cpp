/*
 * Tests parseScenario, which turns scenario JSON into a Scenario: the clock mode, the devices with
 * their units, session, selection and scan pages, and the timed events. Fields that are absent
 * take defaults, such as Exact for read-back. Anything the simulator cannot play is refused with
 * std::runtime_error instead of being ignored.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scenario.h"

namespace platform::sim {
namespace {

using nlohmann::json;

TEST(Scenario, ReadsDevicesUnitsPagesAndTimeline) {
  // A name given as an object with "hex" becomes raw bytes, which lets a device carry invalid
  // UTF-8.
  const Scenario scenario = parseScenario(json::parse(R"({
    "clock": "real",
    "devices": [{"id": "s", "name": {"hex": "41ff"}, "uuid": "", "location": "shared",
                 "session": {"openErrors": ["busy"], "openDelay": 0.3},
                 "unitTypes": [3, 1.5, "x"], "unitTypesAfter": null,
                 "units": [{"type": 3, "duplex": true, "readBack": {"resolution": "snap"}}],
                 "selection": {"reportFirst": 0, "error": "no"},
                 "scan": {"pages": [{"corrupt": true}, {"vanish": true, "after": 2}], "completes": false}}],
    "timeline": [{"at": 1, "add": "s"}, {"at": 2, "deviceError": "s", "description": null},
                 {"at": 3, "enumerated": true}]})"));
  EXPECT_TRUE(scenario.realClock);
  const DeviceConfig& device = scenario.devices.at(0);
  EXPECT_EQ(device.name, std::string("A\xFF"));
  EXPECT_EQ(device.uuid, std::string());
  // An empty uuid marks the device as having no persistent id.
  EXPECT_FALSE(device.persistentId);
  EXPECT_EQ(device.location, kLocationShared);
  EXPECT_EQ(device.session.openErrors, std::vector<std::string>{"busy"});
  // All three unitTypes entries are kept, including those that are not integers, and null makes
  // unitTypesAfter absent.
  EXPECT_EQ(device.unitTypes->size(), 3u);
  EXPECT_FALSE(device.unitTypesAfter);
  EXPECT_EQ(device.selectedUnit, 3);
  // "snap" reads as Snap, and the bit-depth read-back that was not given defaults to Exact.
  EXPECT_EQ(device.units[0].resolutionReadBack, ReadBack::Snap);
  EXPECT_EQ(device.units[0].bitDepthReadBack, ReadBack::Exact);
  EXPECT_EQ(device.selection.reportFirst, 0);
  EXPECT_EQ(device.scan.pages[0].kind, PageKind::Corrupt);
  EXPECT_EQ(device.scan.pages[1].kind, PageKind::Vanish);
  EXPECT_DOUBLE_EQ(device.scan.pages[1].after, 2);
  EXPECT_FALSE(device.scan.completes);
  ASSERT_EQ(scenario.events.size(), 3u);
  EXPECT_EQ(scenario.events[1].kind, EventKind::DeviceError);
  // A null description leaves no description.
  EXPECT_FALSE(scenario.events[1].description);
}

TEST(Scenario, RefusesWhatItCannotPlay) {
  // In order: a missing id, a duplicate id, an unknown key, a negative resolution, a session
  // reporting an unknown device, a timeline adding an unknown device, a negative time, an event
  // with no action, an unknown clock and an unknown page pattern.
  const char* const broken[] = {
      R"({"devices": [{"name": "no id"}]})",
      R"({"devices": [{"id": "a"}, {"id": "a"}]})",
      R"({"devices": [{"id": "a", "unitz": []}]})",
      R"({"devices": [{"id": "a", "units": [{"resolutions": [-1]}]}]})",
      R"({"devices": [{"id": "a", "session": {"reportsDevice": "b"}}]})",
      R"({"timeline": [{"at": 1, "add": "nobody"}]})",
      R"({"timeline": [{"at": -1, "enumerated": true}]})",
      R"({"timeline": [{"at": 1}]})",
      R"({"clock": "sundial"})",
      R"({"devices": [{"id": "a", "scan": {"pages": [{"pattern": "stripes"}]}}]})",
  };
  for (const char* text : broken) {
    EXPECT_THROW(parseScenario(json::parse(text)), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace platform::sim
