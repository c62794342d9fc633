// The scan from its first page: page files, binarisation and the report.
#include <filesystem>

#include "binarize.h"
#include "files.h"
#include "output.h"
#include "scan_runner.h"
#include "scan_settings.h"

namespace pagegrab {
namespace {

// Puts a scanned page at `destination`, replacing a file or link that is
// there (never a folder) and creating the folders above it.
std::optional<platform::Error> savePage(const std::string& scanned, const std::string& destination) {
  if (auto error = platform::files::removeFileOrLink(destination)) return error;
  const std::string folder = std::filesystem::path(destination).parent_path().string();
  if (!folder.empty()) {
    if (auto error = platform::files::createDirectories(folder)) return error;
  }
  return platform::files::moveItem(scanned, destination);
}

}  // namespace

void ScanRunner::didScanToURL(const std::shared_ptr<platform::ScannerDevice>& scanner, const std::string& path) {
  const long long number = ++pageIndex;
  const std::string destination = pagePath(options.outputBase, number);
  if (auto error = savePage(path, destination)) {
    // The scan goes on; later pages keep their own numbers.
    failure = "save: " + error->description;
    return;
  }
  pagePaths.push_back(destination);
  if (options.singlePage) {
    cancelRequested = true;
    scanner->cancelScan();
  }
}

void ScanRunner::didCompleteScan(const std::shared_ptr<platform::ScannerDevice>& scanner,
                                 const platform::OptionalError& error) {
  if (error) {
    if (pagePaths.empty()) {
      failure = "scan: " + error->description;
    } else if (!cancelRequested) {
      completionError = "scan: " + error->description;
    }
  }
  if (!failure && options.mode == "Text") {
    for (const std::string& path : pagePaths) {
      if (platform::files::exists(path)) binarizeTextScan(path, options.threshold);
    }
  }
  scanner->requestCloseSession();
  didFinish = true;
}

int ScanRunner::report() const {
  if (failure) {
    writeStderr(*failure);
    return 1;
  }
  if (pagePaths.empty()) {
    writeStderr("NO_PAGES");
    return 1;
  }
  for (const std::string& path : pagePaths) writeStdout(path);
  if (completionError) {
    writeStderr(*completionError);
    return 1;
  }
  return 0;
}

}  // namespace pagegrab
