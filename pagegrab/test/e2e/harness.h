// Runs the built pagegrab program in a folder of its own against a scenario
// of the simulated backend, and collects what it wrote.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pagegrab::test {

struct RunResult {
  int exitCode = -1;
  std::vector<std::string> out;  // standard output, line by line
  std::vector<std::string> err;  // standard error, line by line
  std::string rawOut;
  std::string rawErr;
};

// A fresh folder, removed again with everything in it.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class PagegrabRun {
 public:
  // Without a scenario no backend is configured.
  explicit PagegrabRun(std::optional<nlohmann::json> scenario = std::nullopt);

  RunResult run(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extraEnvironment = {}) const;
  // The calls of the last run, in order.
  std::vector<nlohmann::json> trace() const;
  // Trace entries whose "call" is `call`.
  std::vector<nlohmann::json> calls(const std::string& call) const;
  // The folder of the run, and the temporary folder the program sees.
  const std::string& dir() const { return sandbox_.path(); }
  std::string tmp() const { return dir() + "/tmp"; }

 private:
  Sandbox sandbox_;
  bool withBackend_;
};

// Runs `program` with `arguments` and the given environment (complete), feeding no input.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment);

// A JPEG file decoded to 8-bit gray, with its component count and the first
// entry of its luminance quantisation table (which tells the quality used).
struct DecodedJpeg {
  std::size_t width = 0;
  std::size_t height = 0;
  int components = 0;
  int firstLuminanceQuantizer = 0;
  std::vector<unsigned char> gray;
};
std::optional<DecodedJpeg> decodeJpeg(const std::string& path);
// Share of pixels that are closer to white than to black.
double whiteShare(const DecodedJpeg& image);

}  // namespace pagegrab::test
