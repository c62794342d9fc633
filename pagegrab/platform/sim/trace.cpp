#include "trace.h"

#include <stdexcept>

namespace platform::sim {

Trace::Trace(const std::string& path, const EventLoop& clock) : clock_(clock) {
  if (path.empty()) return;
  file_.reset(std::fopen(path.c_str(), "w"));
  if (!file_) throw std::runtime_error("cannot create the trace file \"" + path + "\"");
}

void Trace::record(const std::string& call, nlohmann::json fields) {
  if (!file_) return;
  fields["t"] = clock_.now();
  fields["call"] = call;
  const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Flushed line by line: the program ends with exit() and may be killed by a test.
  std::fputs(line.c_str(), file_.get());
  std::fflush(file_.get());
}

}  // namespace platform::sim
