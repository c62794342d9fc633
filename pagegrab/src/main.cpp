// pagegrab: lists document scanners, probes one, or scans pages to JPEG files.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "capabilities_command.h"
#include "command_line.h"
#include "list_command.h"
#include "output.h"
#include "platform.h"
#include "scan_runner.h"

namespace {

// A platform that cannot be set up is a broken installation, not a scan result.
constexpr int EXIT_PLATFORM_UNAVAILABLE = 70;

std::unique_ptr<platform::Platform> openPlatform() {
  try {
    return platform::openPlatformFromEnvironment();
  } catch (const std::exception& error) {
    pagegrab::writeStderr(std::string("pagegrab: ") + error.what());
    std::exit(EXIT_PLATFORM_UNAVAILABLE);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pagegrab;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(repairUtf8(argv[i]));
  if (arguments.empty()) {
    writeStderr(USAGE_LINE);
    std::exit(64);
  }
  const std::string& command = arguments.front();
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (command == "list") {
    runList(*openPlatform());
    std::exit(0);
  }
  if (command == "scan") {
    // A wrong command line is reported before the platform is opened.
    const auto options = parseScanArgs(rest);
    if (!options) {
      writeStderr("missing --output-base");
      std::exit(64);
    }
    std::exit(runScan(*openPlatform(), *options));
  }
  if (command == "capabilities") {
    runCapabilities(*openPlatform(), rest);
    std::exit(0);
  }
  writeStderr("unknown command: " + command);
  std::exit(64);
}
