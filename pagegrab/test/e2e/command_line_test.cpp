// From command line to exit code, standard output and standard error.
#include <gtest/gtest.h>

#include "harness.h"

namespace pagegrab::test {
namespace {

// With no command given, this usage line is the only output.
const char* const kUsage =
    "usage: pagegrab list | capabilities --device-id ID | scan --output-base PATH [--device-id ID] "
    "[--mode Color|Gray|Text] [--dpi N] [--threshold N] [--source flatbed|feeder] [--duplex] [--single]";

// One command line with the exit code and the exact output and error lines it must produce.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Against a backend that finds nothing, argument handling alone decides each outcome, and usage
// errors exit with 64.
TEST_P(CommandLine, AnswersWithExitCodeAndLines) {
  const CommandLineCase& c = GetParam();
  // Nothing is ever found: enumeration ends at once and no device arrives.
  PagegrabRun run(nlohmann::json{{"timeline", {{{"at", 0}, {"enumerated", true}}}}});
  const RunResult result = run.run(c.arguments);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
}

// Commands are case sensitive, and an echoed argument has its line breaks escaped and invalid
// UTF-8 replaced by U+FFFD, so each message stays on one line. An option that takes a value
// swallows the next argument even when it is another option, so "--dpi --output-base /x/page"
// leaves the output base missing, as does an empty one. "list" ignores unknown options.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{"NoCommand", {}, 64, {}, {kUsage}},
        CommandLineCase{"CommandInOtherCase", {"List"}, 64, {}, {"unknown command: List"}},
        CommandLineCase{"UnknownCommand", {"grab", "list"}, 64, {}, {"unknown command: grab"}},
        CommandLineCase{"LineFeedInUnknownCommand", {"li\nst\r"}, 64, {}, {"unknown command: li\\nst\\r"}},
        CommandLineCase{"InvalidUtf8InUnknownCommand", {"bad\xff"}, 64, {}, {"unknown command: bad\xEF\xBF\xBD"}},
        CommandLineCase{"ScanWithoutOutputBase", {"scan", "--mode", "Gray"}, 64, {}, {"missing --output-base"}},
        CommandLineCase{"OutputBaseTakenAsDpiValue", {"scan", "--dpi", "--output-base", "/x/page"}, 64, {},
                        {"missing --output-base"}},
        CommandLineCase{"OutputBaseAsLastArgument", {"scan", "--output-base"}, 64, {}, {"missing --output-base"}},
        CommandLineCase{"EmptyOutputBase", {"scan", "--output-base", ""}, 64, {}, {"missing --output-base"}},
        CommandLineCase{"ListFindsNothing", {"list", "--ignored"}, 0, {"[]"}, {}}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(NoBackend, SeesNoScannersOnTheRealClock) {
  // Without a scenario the run uses the real clock and finds no scanner: an empty JSON list and
  // exit code 0.
  PagegrabRun run;
  const RunResult result = run.run({"list"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::vector<std::string>{"[]"});
  EXPECT_TRUE(result.err.empty());
}

TEST(BrokenBackend, IsReportedAndNoResultIsWritten) {
  // An unknown key in the scenario breaks the backend: exit code 70, nothing on standard output,
  // and one error line naming the key.
  PagegrabRun run(nlohmann::json{{"devices", {{{"id", "a"}, {"colour", "red"}}}}});
  const RunResult result = run.run({"list"});
  EXPECT_EQ(result.exitCode, 70);
  EXPECT_TRUE(result.out.empty());
  ASSERT_EQ(result.err.size(), 1u);
  EXPECT_NE(result.err[0].find("unknown key \"colour\""), std::string::npos) << result.err[0];
}

// A wrong command line is the caller's to mend, whatever the backend: it is reported first.
TEST(UnknownBackend, IsReportedOnlyForAValidCommandLine) {
  PagegrabRun run;
  const std::map<std::string, std::string> unknownBackend{{"PAGEGRAB_BACKEND", "foo"}};

  // The missing output base is reported with exit code 64 before the unknown backend is ever
  // noticed.
  const RunResult missingOutput = run.run({"scan", "--mode", "Gray"}, unknownBackend);
  EXPECT_EQ(missingOutput.exitCode, 64);
  EXPECT_TRUE(missingOutput.out.empty());
  EXPECT_EQ(missingOutput.err, std::vector<std::string>{"missing --output-base"});

  // A complete command line reaches backend setup, which fails with exit code 70 and a line naming
  // the unknown value.
  const RunResult complete = run.run({"scan", "--output-base", run.dir() + "/page"}, unknownBackend);
  EXPECT_EQ(complete.exitCode, 70);
  EXPECT_TRUE(complete.out.empty());
  ASSERT_EQ(complete.err.size(), 1u);
  EXPECT_NE(complete.err[0].find("unknown PAGEGRAB_BACKEND \"foo\""), std::string::npos) << complete.err[0];
}

}  // namespace
}  // namespace pagegrab::test
