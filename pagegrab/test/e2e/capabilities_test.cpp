// The capabilities command against simulated scanners.
#include <gtest/gtest.h>

#include "scenarios.h"

namespace pagegrab::test {
namespace {

// One probe scenario: the simulated device, the JSON line expected on standard output, the
// expected error lines, and whether a unit selection must be requested.
struct ProbeCase {
  const char* name;
  json device;
  json expected;
  std::vector<std::string> err;
  bool selectionRequested;
};

// Lets gtest print a case by its name instead of dumping its JSON.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

json flags(bool feeder, bool flatbed, bool duplex) {
  return {{"feeder", feeder}, {"flatbed", flatbed}, {"duplex", duplex}};
}

class Probe : public ::testing::TestWithParam<ProbeCase> {};

// Every case exits with 0 and writes exactly one JSON line, even when the session fails; only
// standard error tells the failures apart.
TEST_P(Probe, ReportsOneJsonLineAndAtMostOneFailure) {
  const ProbeCase& c = GetParam();
  PagegrabRun run(scenarioWith({c.device}));
  const RunResult result = run.run({"capabilities", "--device-id", "U-1"});
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.out.size(), 1u);
  EXPECT_EQ(json::parse(result.out[0]), c.expected);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(!run.calls("scanner.requestSelectFunctionalUnit").empty(), c.selectionRequested);
}

const json bothUnits = {flatbedUnit(), feederUnit(true)};

// The last argument turns each case name into the test name. The selection cases show that duplex
// is reported only when the feeder unit was actually obtained: no answer, an error without a unit,
// or an answer without a unit all leave it false. Four open failures still succeed on the fifth
// attempt, and among the unit types only the whole number 0.0 counts.
INSTANTIATE_TEST_SUITE_P(
    Scanners, Probe,
    ::testing::Values(
        ProbeCase{"FlatbedOnly", scannerDevice(), flags(false, true, false), {}, false},
        ProbeCase{"FeederAlreadySelected",
                  scannerDevice({{"units", bothUnits}, {"selectedUnit", 3}}), flags(true, true, true), {}, false},
        ProbeCase{"FeederSelected", scannerDevice({{"units", bothUnits}}), flags(true, true, true), {}, true},
        ProbeCase{"FeederWithoutDuplex", scannerDevice({{"units", {feederUnit(false)}}, {"selectedUnit", nullptr}}),
                  flags(true, false, false), {}, true},
        ProbeCase{"OtherUnitReportedFirst",
                  scannerDevice({{"units", bothUnits}, {"selection", {{"reportFirst", 0}}}}),
                  flags(true, true, true), {}, true},
        ProbeCase{"SelectionNeverAnswered",
                  scannerDevice({{"units", bothUnits}, {"selection", {{"never", true}}}}),
                  flags(true, true, false), {}, true},
        ProbeCase{"SelectionErrorReadsTheReportedUnit",
                  scannerDevice({{"units", bothUnits}, {"selection", {{"error", "busy"}, {"errorWithUnit", true}}}}),
                  flags(true, true, true), {}, true},
        ProbeCase{"SelectionErrorWithoutUnit",
                  scannerDevice({{"units", bothUnits}, {"selection", {{"error", "busy"}}}}),
                  flags(true, true, false), {}, true},
        ProbeCase{"SelectionWithoutUnitOrError",
                  scannerDevice({{"units", bothUnits}, {"selection", {{"withoutUnit", true}}}}),
                  flags(true, true, false), {}, true},
        ProbeCase{"UnitListStaysEmpty", scannerDevice({{"units", bothUnits}, {"unitTypesAfter", nullptr}}),
                  flags(false, false, false), {}, false},
        ProbeCase{"UnitListArrivesLate", scannerDevice({{"unitTypesAfter", 1.0}}), flags(false, true, false), {},
                  false},
        ProbeCase{"OnlyIntegerUnitTypesCount", scannerDevice({{"unitTypes", {"3", 3.5, 0.0}}}),
                  flags(false, true, false), {}, false},
        ProbeCase{"SessionFailsFourTimes",
                  scannerDevice({{"session", {{"openErrors", {"busy", "busy", "busy", "busy"}}}}}),
                  flags(false, true, false), {}, false},
        ProbeCase{"SessionFailsFiveTimes",
                  scannerDevice({{"session", {{"openErrors", {"1", "2", "3", "4", "busy"}}}}}),
                  flags(false, false, false), {"open session: busy"}, false}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST(Capabilities, SessionRequestsAreSpacedAndLimitedToFive) {
  // Six errors are queued but only five requests are made, so the reported error is the fifth,
  // "e".
  PagegrabRun run(scenarioWith({scannerDevice({{"session", {{"openErrors", {"a", "b", "c", "d", "e", "f"}}}}})}));
  const RunResult result = run.run({"capabilities"});
  EXPECT_EQ(result.err, std::vector<std::string>{"open session: e"});
  const auto requests = callTimes(run, "device.requestOpenSession");
  ASSERT_EQ(requests.size(), 5u);
  // Chosen at 0.1 s, first request 1.5 s later; each failure takes 0.1 s and is retried 2.0 s after it.
  EXPECT_NEAR(requests[0], 1.6, 1e-6);
  // Each gap is the 0.1 s answer plus the 2.0 s retry delay.
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_NEAR(requests[i] - requests[i - 1], 2.1, 1e-6);
  // A session that never opened is never closed.
  EXPECT_TRUE(run.calls("device.requestCloseSession").empty());
}

TEST(Capabilities, OpenedDeviceThatIsNoScannerFails) {
  // The session answer names a camera instead of the scanner; the probe still writes its all-false
  // line and reports the mismatch on standard error.
  json scenario = scenarioWith({scannerDevice({{"session", {{"reportsDevice", "cam"}}}}),
                                {{"id", "cam"}, {"kind", "camera"}}});
  PagegrabRun run(scenario);
  const RunResult result = run.run({"capabilities"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(json::parse(result.out.at(0)), flags(false, false, false));
  EXPECT_EQ(result.err, std::vector<std::string>{"device is not a scanner"});
}

TEST(Capabilities, OnlyTheFirstEndingWritesALine) {
  // The error at 1.0 s ends the probe before the first session request is due at 1.6 s; the one at
  // 1.2 s finds it finished and writes nothing.
  json timeline = {{{"at", 1.0}, {"deviceError", "s"}, {"description", "Lamp failure"}},
                   {{"at", 1.2}, {"deviceError", "s"}, {"description", "Second failure"}}};
  PagegrabRun run(scenarioWith({scannerDevice()}, timeline));
  const RunResult result = run.run({"capabilities"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(json::parse(result.out.at(0)), flags(false, false, false));
  EXPECT_EQ(result.err, std::vector<std::string>{"device error: Lamp failure"});
  // The probe ended before the first session request was due.
  EXPECT_TRUE(run.calls("device.requestOpenSession").empty());
}

TEST(Capabilities, DeviceErrorsWithoutErrorOrAfterTheEndAreSilent) {
  // An error without a description counts as no error, and the one at 9.0 s arrives after the
  // probe has ended, so the flatbed is reported with nothing on standard error.
  json timeline = {{{"at", 1.0}, {"deviceError", "s"}, {"description", nullptr}},
                   {{"at", 9.0}, {"deviceError", "s"}, {"description", "Too late"}}};
  PagegrabRun run(scenarioWith({scannerDevice()}, timeline));
  const RunResult result = run.run({"capabilities"});
  EXPECT_EQ(json::parse(result.out.at(0)), flags(false, true, false));
  EXPECT_TRUE(result.err.empty());
}

TEST(Capabilities, FlatbedOnlyClosesTheSessionAtOnce) {
  PagegrabRun run(scenarioWith({scannerDevice()}));
  run.run({"capabilities"});
  // Opened at 1.7 s (request at 1.6 s, answer 0.1 s later).
  EXPECT_EQ(callTimes(run, "device.requestCloseSession"), std::vector<double>{1.7});
}

TEST(Capabilities, UnansweredSelectionEndsAfterTenSeconds) {
  PagegrabRun run(scenarioWith({scannerDevice({{"units", bothUnits}, {"selection", {{"never", true}}}})}));
  run.run({"capabilities"});
  const auto selected = callTimes(run, "scanner.requestSelectFunctionalUnit");
  const auto closed = callTimes(run, "device.requestCloseSession");
  ASSERT_EQ(selected.size(), 1u);
  ASSERT_EQ(closed.size(), 1u);
  // The ten seconds are counted from the selection request to the close that follows the
  // unanswered wait.
  EXPECT_NEAR(closed[0] - selected[0], 10.0, 1e-6);
}

TEST(Capabilities, UnitListIsPolledUntilItArrives) {
  PagegrabRun run(scenarioWith({scannerDevice({{"unitTypesAfter", 1.0}})}));
  run.run({"capabilities"});
  const auto polls = callTimes(run, "scanner.availableFunctionalUnitTypes");
  ASSERT_GE(polls.size(), 7u);
  // Every gap is checked except the last one, which is left out of the loop.
  for (std::size_t i = 1; i + 1 < polls.size(); ++i) EXPECT_NEAR(polls[i] - polls[i - 1], 0.15, 1e-6);
}

TEST(Capabilities, MatchesByIdentifierOrNameAndTakesTheFirstMatch) {
  json second = scannerDevice({{"id", "t"}, {"uuid", "U-2"}, {"name", "Scan Two"}, {"units", bothUnits}});
  for (const char* wanted : {"Scan Two", "U-2"}) {
    PagegrabRun run(scenarioWith({scannerDevice(), second}));
    // The stray "--mode" leaves the following "--device-id" in effect, and a single setDelegate on
    // "t" shows that only the second scanner was taken.
    const RunResult result = run.run({"capabilities", "--mode", "--device-id", wanted});
    EXPECT_EQ(json::parse(result.out.at(0)), flags(true, true, true)) << wanted;
    const auto delegates = run.calls("device.setDelegate");
    ASSERT_EQ(delegates.size(), 1u);
    EXPECT_EQ(delegates[0]["device"], "t");
  }
  PagegrabRun any(scenarioWith({scannerDevice(), second}));
  // A "--device-id" without a value matches any scanner, so the first one listed wins.
  const RunResult first = any.run({"capabilities", "--device-id"});
  EXPECT_EQ(json::parse(first.out.at(0)), flags(false, true, false));
}

TEST(Capabilities, NoMatchingScannerWaitsTheFullDeadline) {
  PagegrabRun run(scenarioWith({scannerDevice()}));
  // A target that matches nothing keeps browsing until the deadline: the browser stops once, about
  // 26 s in, with every flag false and nothing on standard error.
  const RunResult result = run.run({"capabilities", "--device-id", "scan one"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(json::parse(result.out.at(0)), flags(false, false, false));
  EXPECT_TRUE(result.err.empty());
  EXPECT_TRUE(run.calls("device.requestOpenSession").empty());
  const auto stops = callTimes(run, "browser.stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NEAR(stops[0], 26.0, 0.11);
}

}  // namespace
}  // namespace pagegrab::test
