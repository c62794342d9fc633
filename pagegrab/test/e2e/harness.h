// Runs the built pagegrab program in a folder of its own against a scenario
// of the simulated backend, and collects what it wrote.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jpeg_oracle.h"
#include "temp_folder.h"

namespace pagegrab::test {

struct RunResult {
  int exitCode = -1;
  std::vector<std::string> out;  // standard output, line by line
  std::vector<std::string> err;  // standard error, line by line
};

class PagegrabRun {
 public:
  // Without a scenario no backend is configured.
  explicit PagegrabRun(std::optional<nlohmann::json> scenario = std::nullopt);

  // `extra` adds variables to the program's environment, or replaces them.
  RunResult run(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extra = {}) const;
  // The calls of the last run, in order.
  std::vector<nlohmann::json> trace() const;
  // Trace entries whose "call" is `call`.
  std::vector<nlohmann::json> calls(const std::string& call) const;
  // The folder of the run, and the temporary folder the program sees.
  const std::string& dir() const { return sandbox_.path(); }
  std::string tmp() const { return dir() + "/tmp"; }

 private:
  TempFolder sandbox_;
  bool withBackend_;
};

}  // namespace pagegrab::test
