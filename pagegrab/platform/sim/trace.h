// A record of every call the program made on the simulated platform, one
// JSON object per line with the time of the call ("t") and its name ("call").
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "event_loop.h"

namespace platform::sim {

class Trace {
 public:
  // An empty path records nothing. Throws std::runtime_error when the file cannot be created.
  Trace(const std::string& path, const EventLoop& clock);
  void record(const std::string& call, nlohmann::json fields = nlohmann::json::object());

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> file_;
  const EventLoop& clock_;
};

}  // namespace platform::sim
