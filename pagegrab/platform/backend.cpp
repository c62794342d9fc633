/*
 * Picks the platform backend from environment variables. Without PAGEGRAB_BACKEND it is a
 * simulator with an empty scenario, "sim" loads the named scenario file, and any other value
 * throws.
 */
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform.h"
#include "sim/sim_platform.h"

namespace platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as empty, so unset and empty mean the same.
  return value ? value : "";
}

}  // namespace

std::unique_ptr<Platform> openPlatformFromEnvironment() {
  const std::string backend = environment("PAGEGRAB_BACKEND");
  const std::string trace = environment("PAGEGRAB_TRACE");
  // No device backend on this machine: the browser finds nothing.
  if (backend.empty()) return std::make_unique<sim::SimPlatform>(sim::emptyScenario(), trace);
  if (backend == "sim") {
    const std::string scenario = environment("PAGEGRAB_SCENARIO");
    if (scenario.empty()) throw std::runtime_error("PAGEGRAB_BACKEND=sim needs PAGEGRAB_SCENARIO");
    return std::make_unique<sim::SimPlatform>(sim::loadScenario(scenario), trace);
  }
  throw std::runtime_error("unknown PAGEGRAB_BACKEND \"" + backend + "\"");
}

}  // namespace platform
