#include "constants.h"
#include "output.h"
#include "scan_runner.h"

namespace pagegrab {

int runScan(platform::Platform& platform, const ScanOptions& options) {
  auto runner = std::make_shared<ScanRunner>(platform, options);
  runner->start();
  // The limit is one of inactivity: every new page restarts it.
  double lastActivity = platform.now();
  long long pagesSeen = 0;
  for (;;) {
    // Whether the scan ended is looked at before the clock, so that a long
    // binarisation at the end never turns a finished scan into a time-out.
    if (runner->finished()) return runner->report();
    if (runner->pagesReceived() != pagesSeen) {
      pagesSeen = runner->pagesReceived();
      lastActivity = platform.now();
    }
    if (platform.now() - lastActivity >= SCAN_TIMEOUT) break;
    platform.runMainLoop(platform.now() + RUN_LOOP_SLICE);
  }
  // The session stays open and the browser running: the process ends now.
  if (runner->hasScanner()) {
    writeStderr("TIMEOUT");
    return 3;
  }
  writeStderr("NO_SCANNER");
  return 2;
}

}  // namespace pagegrab
