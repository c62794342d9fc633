// The list command against simulated discovery.
#include <gtest/gtest.h>

#include "harness.h"

namespace pagegrab::test {
namespace {

using nlohmann::json;

// Builds one timeline event, for example {"at":0.1,"add":"all"}.
json at(double time, const char* key, json value) { return {{"at", time}, {key, std::move(value)}}; }

// Scenario time of the first browser.stop entry; -1 when there is none, which fails every
// lower-bound check that uses it.
double stopTime(const PagegrabRun& run) {
  const auto stops = run.calls("browser.stop");
  return stops.empty() ? -1 : stops.front()["t"].get<double>();
}

// Only the camera-kind device is left out, so seven entries are listed. They keep their order of
// arrival, so "shared", added at 0.2, comes last.
TEST(List, NamesEachScannerByItsFirstIdentifier) {
  json scenario = {
      {"devices",
       {{{"id", "all"}, {"uuid", "U-1"}, {"persistentId", "P-1"}, {"name", "Alpha"}},
        {{"id", "emptyUuid"}, {"uuid", ""}, {"persistentId", "P-2"}, {"name", "Beta"}},
        {{"id", "nameOnly"}, {"name", "Gamma"}},
        {{"id", "emptyName"}, {"uuid", ""}, {"persistentId", ""}, {"name", ""}},
        {{"id", "nothing"}},
        {{"id", "notUtf8"}, {"name", {{"hex", "4162ff63"}}}},
        {{"id", "shared"}, {"location", "bonjour"}, {"uuid", "U-7"}, {"name", "Net"}},
        {{"id", "camera"}, {"kind", "camera"}, {"name", "Camera"}}}},
      {"timeline",
       {at(0.1, "add", "all"), at(0.1, "add", "emptyUuid"), at(0.1, "add", "nameOnly"), at(0.1, "add", "emptyName"),
        at(0.1, "add", "nothing"), at(0.1, "add", "notUtf8"), at(0.1, "add", "camera"), at(0.2, "add", "shared"),
        at(0.3, "enumerated", true)}}};
  PagegrabRun run(scenario);
  const RunResult result = run.run({"list"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.err.empty());
  ASSERT_EQ(result.out.size(), 1u);
  const json listed = json::parse(result.out[0]);
  // The identifier is the first non-empty value of uuid, persistentId and name: "emptyUuid" falls
  // through to P-2 and "nameOnly" to its name. A device whose fields are all empty, or absent,
  // gets an empty identifier, but only the one with no name field at all is called "Unknown
  // scanner".
  const json expected = json::array({
      {{"deviceId", "U-1"}, {"name", "Alpha"}},
      {{"deviceId", "P-2"}, {"name", "Beta"}},
      {{"deviceId", "Gamma"}, {"name", "Gamma"}},
      {{"deviceId", ""}, {"name", ""}},
      {{"deviceId", ""}, {"name", "Unknown scanner"}},
      {{"deviceId", "Ab\xEF\xBF\xBD" "c"}, {"name", "Ab\xEF\xBF\xBD" "c"}},
      {{"deviceId", "U-7"}, {"name", "Net"}},
  });
  EXPECT_EQ(listed, expected);
  // One compact line.
  EXPECT_EQ(result.out[0].find(": "), std::string::npos);
}

TEST(List, StartsTheBrowserWithTheScannerMaskAndRunsShortSlices) {
  PagegrabRun run(json{{"timeline", {at(0.2, "enumerated", true)}}});
  ASSERT_EQ(run.run({"list"}).exitCode, 0);
  const auto trace = run.trace();
  std::vector<std::string> browserCalls;
  for (const auto& entry : trace) {
    const std::string call = entry["call"];
    if (call.rfind("browser.", 0) == 0) browserCalls.push_back(call);
    if (call == "browser.setBrowsedDeviceTypeMask") EXPECT_EQ(entry["value"], 0xF02);
    // Each main-loop slice covers at most 0.1 s of scenario time; the 1e-9 absorbs floating-point
    // error in until minus t.
    if (call == "runMainLoop") EXPECT_LE(entry["until"].get<double>() - entry["t"].get<double>(), 0.1 + 1e-9);
  }
  // Exactly these four browser calls, in this order, and no other call starting with "browser.".
  EXPECT_EQ(browserCalls, (std::vector<std::string>{"browser.setDelegate", "browser.setBrowsedDeviceTypeMask",
                                                    "browser.start", "browser.stop"}));
  // Quiet for more than 0.7 s after enumeration ended at 0.2 s.
  EXPECT_GT(stopTime(run), 0.9 - 1e-9);
  // The upper bound leaves 0.15 s past 0.9, room for the stop to land at the end of a 0.1 s slice.
  EXPECT_LT(stopTime(run), 1.05);
}

// One discovery timeline, the deviceIds the list must print in order, and the window of scenario
// time in which browser.stop must fall.
struct DiscoveryCase {
  const char* name;
  json timeline;
  std::vector<std::string> listedIds;
  double stopsAfter;
  double stopsBefore;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, ListsWhatRemainsWhenDiscoveryEnds) {
  const DiscoveryCase& c = GetParam();
  // Every case shares two devices: "a", listed as A, and "b", listed as B.
  json scenario = {{"devices", {{{"id", "a"}, {"uuid", "A"}}, {{"id", "b"}, {"uuid", "B"}}}},
                   {"timeline", c.timeline}};
  PagegrabRun run(scenario);
  const RunResult result = run.run({"list"});
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.out.size(), 1u);
  std::vector<std::string> ids;
  for (const auto& entry : json::parse(result.out[0])) ids.push_back(entry["deviceId"]);
  EXPECT_EQ(ids, c.listedIds);
  EXPECT_GE(stopTime(run), c.stopsAfter);
  EXPECT_LE(stopTime(run), c.stopsBefore);
}

// Enumeration ends at 0 and "a" arrives again at 0.45, 0.95, and so on up to 9.95. The 0.5 s gaps
// never leave 0.7 s of quiet, so the stop comes at the 6.0 cap, and the arrivals up to 5.95 (i = 1
// to 12) give the twelve A entries.
json everyHalfSecond() {
  json timeline = {at(0, "enumerated", true)};
  for (int i = 1; i <= 20; ++i) timeline.push_back(at(i * 0.5 - 0.05, "add", "a"));
  return timeline;
}

INSTANTIATE_TEST_SUITE_P(
    Timelines, Discovery,
    ::testing::Values(
        DiscoveryCase{"NoScanner", {at(0.2, "enumerated", true)}, {}, 0.9, 1.05},
        DiscoveryCase{"ReportedTwice", {at(0.1, "add", "a"), at(0.2, "add", "a"), at(0.3, "enumerated", true)},
                      {"A", "A"}, 1.0, 1.15},
        DiscoveryCase{"AddedThenRemoved",
                      {at(0.1, "add", "a"), at(0.1, "add", "b"), at(0.4, "remove", "a"), at(0.5, "enumerated", true)},
                      {"B"}, 1.2, 1.35},
        DiscoveryCase{"RemovalOfUnlistedDeviceRestartsQuiet",
                      {at(0.1, "enumerated", true), at(0.6, "remove", "b")}, {}, 1.3, 1.45},
        DiscoveryCase{"LateArrivalExtendsQuiet",
                      {at(0.1, "enumerated", true), at(0.7, "add", "b")}, {"B"}, 1.4, 1.55},
        DiscoveryCase{"EnumerationNeverEnds", {at(0.5, "add", "a")}, {"A"}, 6.0, 6.1},
        DiscoveryCase{"ArrivalsEveryHalfSecond", everyHalfSecond(),
                      std::vector<std::string>(12, "A"), 6.0, 6.1}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

// With the "real" clock, the bound of 0.8 below is the end of enumeration at 0.1 plus the 0.7 s
// quiet period, and the whole output must match this compact text exactly.
TEST(List, RealClockRun) {
  json scenario = {{"clock", "real"},
                   {"devices", {{{"id", "a"}, {"uuid", "A"}, {"name", "Real"}}}},
                   {"timeline", {at(0.05, "add", "a"), at(0.1, "enumerated", true)}}};
  PagegrabRun run(scenario);
  const RunResult result = run.run({"list"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::vector<std::string>{R"([{"deviceId":"A","name":"Real"}])"});
  // The trace keeps real time here: the quiet period really passed.
  EXPECT_GE(stopTime(run), 0.8);
}

}  // namespace
}  // namespace pagegrab::test
