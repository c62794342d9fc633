// The scan command against simulated scanners: its failures, its configured
// line and its time limits.
#include <filesystem>

#include <gtest/gtest.h>

#include "scenarios.h"

namespace pagegrab::test {
namespace {

// A flatbed plus a duplex-capable feeder, shared by several rows.
const json bothUnits = {flatbedUnit(), feederUnit(true)};

// Builds `count` page entries that all carry the same "after" value; the default is 0.5 s.
json pages(int count, double every = 0.5) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back({{"after", every}});
  return list;
}

// One failing setup: the device, extra command-line arguments, and the exact last standard error
// line expected.
struct FailureCase {
  const char* name;
  json device;
  std::vector<std::string> extraArguments;
  std::string failure;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ScanFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScanFailure, EndsWithItsTextAndExitOne) {
  const FailureCase& c = GetParam();
  PagegrabRun run(scenarioWith({c.device}));
  // The folder "out" is not created beforehand.
  std::vector<std::string> arguments{"scan", "--output-base", run.dir() + "/out/page"};
  arguments.insert(arguments.end(), c.extraArguments.begin(), c.extraArguments.end());
  const RunResult result = run.run(arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.empty());
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.back(), c.failure);
  // None of these failures closes the session.
  if (c.failure.rfind("scan: ", 0) != 0 && c.failure != "NO_PAGES") {
    EXPECT_TRUE(run.calls("device.requestCloseSession").empty());
  }
}

// Every feeder problem surfaces as FEEDER_UNAVAILABLE, whatever the cause: no feeder, an empty
// unit list, a selection error or a timeout. Problems with the default unit surface as
// UNIT_SELECT_FAILED, and each carries its own detail. SessionNeverOpens expects the last of its
// five listed open errors, and a scan that ends without any page reports NO_PAGES.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScanFailure,
    ::testing::Values(
        FailureCase{"SessionNeverOpens",
                    scannerDevice({{"session", {{"openErrors", {"1", "2", "3", "4", "Device busy"}}}}}), {},
                    "open session: Device busy"},
        FailureCase{"NoFeederOnThisScanner", scannerDevice(), {"--source", "feeder"},
                    "FEEDER_UNAVAILABLE: no document feeder on this scanner"},
        FailureCase{"FeederNotSelectedAndListEmpty",
                    scannerDevice({{"units", bothUnits}, {"unitTypesAfter", nullptr}}), {"--source", "feeder"},
                    "FEEDER_UNAVAILABLE: no document feeder on this scanner"},
        FailureCase{"FeederSelectionFails",
                    scannerDevice({{"units", bothUnits}, {"selection", {{"error", "Feeder jammed"}}}}),
                    {"--source", "feeder"}, "FEEDER_UNAVAILABLE: Feeder jammed"},
        FailureCase{"FlatbedSelectionFailsWithUnit",
                    scannerDevice({{"units", bothUnits},
                                   {"selectedUnit", 3},
                                   {"selection", {{"error", "Lid open"}, {"errorWithUnit", true}}}}),
                    {}, "UNIT_SELECT_FAILED: Lid open"},
        FailureCase{"FeederSelectionTimesOut",
                    scannerDevice({{"units", bothUnits}, {"selection", {{"never", true}}}}), {"--source", "feeder"},
                    "FEEDER_UNAVAILABLE: timeout"},
        FailureCase{"OtherUnitOnlyThenSilence",
                    scannerDevice({{"units", bothUnits},
                                   {"selectedUnit", 3},
                                   {"selection", {{"reportFirst", 3}, {"never", true}}}}),
                    {}, "UNIT_SELECT_FAILED: timeout"},
        FailureCase{"SelectionAnsweredWithoutUnit",
                    scannerDevice({{"units", bothUnits}, {"selectedUnit", 3}, {"selection", {{"withoutUnit", true}}}}),
                    {}, "UNIT_SELECT_FAILED: no functional unit reported"},
        FailureCase{"NoUnitAtAll", scannerDevice({{"unitTypesAfter", nullptr}, {"selectedUnit", nullptr}}), {},
                    "UNIT_SELECT_FAILED: no functional unit"},
        FailureCase{"ScanFailsBeforeAnyPage", scannerDevice({{"scan", {{"completeError", "Paper jam"}}}}), {},
                    "scan: Paper jam"},
        FailureCase{"NoPages", scannerDevice(), {}, "NO_PAGES"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The session reports the camera "cam" as its device; standard error must hold only this line,
// with no configured line before it.
TEST(Scan, OpenedDeviceThatIsNoScannerFails) {
  PagegrabRun run(scenarioWith({scannerDevice({{"session", {{"reportsDevice", "cam"}}}}),
                                {{"id", "cam"}, {"kind", "camera"}}}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, std::vector<std::string>{"device is not a scanner"});
}

TEST(Scan, DeviceErrorDuringTheScanKeepsTheFirstFailure) {
  // Two device errors 0.1 s apart on device "s"; only the first description is reported.
  json timeline = {{{"at", 2.5}, {"deviceError", "s"}, {"description", "Paper jam"}},
                   {{"at", 2.6}, {"deviceError", "s"}, {"description", "Cover open"}}};
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", pages(3, 1.0)}}}})}, timeline));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p"});
  EXPECT_EQ(result.exitCode, 1);
  // No page path is printed after a device error.
  EXPECT_TRUE(result.out.empty());
  EXPECT_EQ(result.err.back(), "device error: Paper jam");
}

TEST(Scan, SelectionCallbackThatNobodyAskedForIsIgnored) {
  // The flatbed is reported selected before any selection was requested, and
  // the requested one is never answered.
  json timeline = {{{"at", 1.0}, {"selectCallback", "s"}, {"unitType", 0}}};
  json device = scannerDevice({{"units", bothUnits}, {"selectedUnit", 3}, {"selection", {{"never", true}}},
                               {"scan", {{"pages", pages(1)}}}});
  PagegrabRun run(scenarioWith({device}, timeline));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, std::vector<std::string>{"UNIT_SELECT_FAILED: timeout"});
  // The requested selection is never answered, so no scan is requested.
  EXPECT_TRUE(run.calls("scanner.requestScan").empty());
}

TEST(Scan, NoScannerIsExitTwoAfterTheInactivityLimit) {
  PagegrabRun run(scenarioWith({scannerDevice()}));
  // No device matches "Other".
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p", "--device-id", "Other"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(result.out.empty());
  EXPECT_EQ(result.err, std::vector<std::string>{"NO_SCANNER"});
  const auto slices = callTimes(run, "runMainLoop");
  ASSERT_FALSE(slices.empty());
  // The last main-loop slice ends at 180 s of scenario time, the inactivity limit, give or take
  // one 0.1 s slice.
  EXPECT_NEAR(slices.back(), 180.0, 0.11);
}

TEST(Scan, StalledScanIsExitThreeAndPrintsNoPage) {
  // One page with a 5 s delay, and the scan never completes.
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", pages(1, 5.0)}, {"completes", false}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_TRUE(result.out.empty());
  EXPECT_EQ(result.err.back(), "TIMEOUT");
  // The page file is saved yet not printed, since the run fails.
  EXPECT_TRUE(std::filesystem::exists(run.dir() + "/p-1.jpg"));
  // The page restarted the limit; the session stays open.
  const auto page = callTimes(run, "scanner.requestScan").at(0) + 5.0;
  // The limit is measured from the page: requestScan time plus 5 plus 180, within 0.21.
  EXPECT_NEAR(callTimes(run, "runMainLoop").back(), page + 180.0, 0.21);
  EXPECT_TRUE(run.calls("device.requestCloseSession").empty());
}

TEST(Scan, EveryPageRestartsTheInactivityLimit) {
  // Every page has a 170 s delay, so the run lasts far longer than 180 s in total; it still
  // succeeds because 170 s stays under the limit once each page restarts it.
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", pages(3, 170.0)}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.size(), 3u);
}

TEST(Scan, FinishedScanIsReportedEvenAfterALongCompletion) {
  PagegrabRun run(scenarioWith(
      {scannerDevice({{"scan", {{"pages", pages(2)}, {"completionHandlerTime", 200}}}})}));
  const RunResult result = run.run({"scan", "--output-base", run.dir() + "/p", "--mode", "Text"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, (std::vector<std::string>{run.dir() + "/p-1.jpg", run.dir() + "/p-2.jpg"}));
  // In Text mode the threshold line is the last standard error line.
  EXPECT_EQ(result.err.back(), "threshold: applied client-side binarization at 165");
}

// Device setup, extra arguments, and the exact "configured:" line expected first on standard
// error.
struct ConfigureCase {
  const char* name;
  json device;
  std::vector<std::string> extraArguments;
  std::string configured;
};

void PrintTo(const ConfigureCase& c, std::ostream* os) { *os << c.name; }

class Configure : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(Configure, ReportsWhatTheUnitReadsBack) {
  const ConfigureCase& c = GetParam();
  // Every row gets one page, so the scan succeeds.
  json device = merged(c.device, {{"scan", {{"pages", pages(1)}}}});
  PagegrabRun run(scenarioWith({device}));
  std::vector<std::string> arguments{"scan", "--output-base", run.dir() + "/p"};
  arguments.insert(arguments.end(), c.extraArguments.begin(), c.extraArguments.end());
  const RunResult result = run.run(arguments);
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_FALSE(result.err.empty());
  // The line reports what the unit reads back, not what was asked for. A mode is echoed as given
  // with a line feed written as "\n", Text scans as gray, and an unknown mode scans as colour.
  EXPECT_EQ(result.err.front(), c.configured);
  // No negative resolution may ever be set on a unit.
  for (const json& entry : run.calls("unit.setResolution")) EXPECT_GE(entry["value"].get<long long>(), 0);
}

// An unlisted dpi takes the next one up (300 among 75, 150, 600, 1200 gives 600), or the largest
// when all are below (300 among 75, 150 gives 150). A negative dpi takes the smallest listed, or,
// with an empty list, the unit's own 100. "+450" parses as 450. An ignored pixel type shows BW
// under Gray mode, and bit depths {1, 16} give 16bit.
INSTANTIATE_TEST_SUITE_P(
    Settings, Configure,
    ::testing::Values(
        ConfigureCase{"Defaults", scannerDevice(), {},
                      "configured: unit=flatbed mode=Color pixel=RGB depth=8bit dpi=300"},
        ConfigureCase{"NextResolutionUp",
                      scannerDevice({{"units", {flatbedUnit({{"resolutions", {75, 150, 600, 1200}}})}}}), {},
                      "configured: unit=flatbed mode=Color pixel=RGB depth=8bit dpi=600"},
        ConfigureCase{"LargestResolutionWhenAllBelow",
                      scannerDevice({{"units", {flatbedUnit({{"resolutions", {75, 150}}})}}}), {"--dpi", "300"},
                      "configured: unit=flatbed mode=Color pixel=RGB depth=8bit dpi=150"},
        ConfigureCase{"NegativeDpiTakesTheSmallest", scannerDevice(), {"--dpi", "-5"},
                      "configured: unit=flatbed mode=Color pixel=RGB depth=8bit dpi=75"},
        ConfigureCase{"NegativeDpiNeverReachesTheUnit",
                      scannerDevice({{"units", {flatbedUnit({{"resolutions", json::array()}, {"resolution", 100}})}}}),
                      {"--dpi", "-5"}, "configured: unit=flatbed mode=Color pixel=RGB depth=8bit dpi=100"},
        ConfigureCase{"UnlistedDpiIsAskedFor",
                      scannerDevice({{"units", {flatbedUnit({{"resolutions", json::array()}})}}}), {"--dpi", "+450"},
                      "configured: unit=flatbed mode=Color pixel=RGB depth=8bit dpi=450"},
        ConfigureCase{"SnappedByTheDevice",
                      scannerDevice({{"units", {flatbedUnit({{"resolutions", json::array()},
                                                             {"readBack", {{"resolution", "snap"}}},
                                                             {"bitDepths", {1, 16}}})}}}),
                      {"--dpi", "450"}, "configured: unit=flatbed mode=Color pixel=RGB depth=16bit dpi=450"},
        ConfigureCase{"IgnoredByTheDevice",
                      scannerDevice({{"units", {flatbedUnit({{"pixelType", 0},
                                                             {"readBack", {{"pixelType", "ignore"}}}})}}}),
                      {"--mode", "Gray"}, "configured: unit=flatbed mode=Gray pixel=BW depth=8bit dpi=300"},
        ConfigureCase{"TextIsGray", scannerDevice(), {"--mode", "Text"},
                      "configured: unit=flatbed mode=Text pixel=gray depth=8bit dpi=300"},
        ConfigureCase{"UnknownModeIsColourAndEchoed", scannerDevice(), {"--mode", "color"},
                      "configured: unit=flatbed mode=color pixel=RGB depth=8bit dpi=300"},
        ConfigureCase{"LineFeedInModeIsEscaped", scannerDevice(), {"--mode", "Co\nlor"},
                      "configured: unit=flatbed mode=Co\\nlor pixel=RGB depth=8bit dpi=300"},
        ConfigureCase{"OneBitOnly", scannerDevice({{"units", {flatbedUnit({{"bitDepths", {1}}})}}}), {},
                      "configured: unit=flatbed mode=Color pixel=RGB depth=1bit dpi=300"},
        ConfigureCase{"FeederOnlyScannerForFlatbedSource",
                      scannerDevice({{"units", {feederUnit(true)}}}), {"--source", "flatbed", "--duplex"},
                      "configured: unit=feeder mode=Color pixel=RGB depth=8bit dpi=300"},
        ConfigureCase{"FeederAfterOtherUnitFirst",
                      scannerDevice({{"units", bothUnits}, {"selection", {{"reportFirst", 0}}}}),
                      {"--source", "feeder"}, "configured: unit=feeder mode=Color pixel=RGB depth=8bit dpi=300"},
        ConfigureCase{"SelectedUnitWhenListStaysEmpty",
                      scannerDevice({{"units", bothUnits}, {"selectedUnit", 3}, {"unitTypesAfter", nullptr}}), {},
                      "configured: unit=feeder mode=Color pixel=RGB depth=8bit dpi=300"}),
    [](const ::testing::TestParamInfo<ConfigureCase>& info) { return info.param.name; });

// Default flatbed run: checks the values sent to the unit and scanner, including the 8.5 x 11 scan
// area with measurement unit 0 and downloads into the run's temporary folder.
TEST(Scan, ConfiguresTheWholeAreaAndFileTransferOfJpeg) {
  PagegrabRun run(scenarioWith({scannerDevice({{"scan", {{"pages", pages(1)}}}})}));
  ASSERT_EQ(run.run({"scan", "--output-base", run.dir() + "/p"}).exitCode, 0);
  EXPECT_EQ(run.calls("unit.setMeasurementUnit").at(0)["value"], 0);
  EXPECT_EQ(run.calls("unit.setScanArea").at(0)["value"], json({0.0, 0.0, 8.5, 11.0}));
  EXPECT_EQ(run.calls("scanner.setTransferMode").at(0)["value"], 0);
  EXPECT_EQ(run.calls("scanner.setDownloadsDirectory").at(0)["value"], run.tmp());
  EXPECT_EQ(run.calls("scanner.setDocumentUTI").at(0)["value"], "public.jpeg");
  const std::string name = run.calls("scanner.setDocumentName").at(0)["value"];
  // The name starts with the 11-character "quorv-scan-" and has 36 more characters after it.
  EXPECT_EQ(name.rfind("quorv-scan-", 0), 0u);
  EXPECT_EQ(name.size(), 11u + 36u);
  // The single flatbed needs neither a duplex setting nor a unit selection.
  EXPECT_TRUE(run.calls("unit.setDuplexScanningEnabled").empty());
  EXPECT_TRUE(run.calls("scanner.requestSelectFunctionalUnit").empty());
  EXPECT_EQ(run.calls("scanner.requestScan").size(), 1u);
}

TEST(Scan, DuplexOnlyWhenAskedForAndSupported) {
  struct Case {
    bool supported;
    std::vector<std::string> arguments;
    bool enabled;
  };
  // Asked for and supported gives true, not asked gives false, and asked for but unsupported gives
  // false; the setting is sent exactly once in each case.
  for (const Case& c : {Case{true, {"--duplex"}, true}, Case{true, {}, false}, Case{false, {"--duplex"}, false}}) {
    PagegrabRun run(scenarioWith({scannerDevice(
        {{"units", {flatbedUnit(), feederUnit(c.supported)}}, {"scan", {{"pages", pages(1)}}}})}));
    std::vector<std::string> arguments{"scan", "--output-base", run.dir() + "/p", "--source", "feeder"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_EQ(run.run(arguments).exitCode, 0);
    const auto settings = run.calls("unit.setDuplexScanningEnabled");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0]["value"], c.enabled);
  }
}

}  // namespace
}  // namespace pagegrab::test
