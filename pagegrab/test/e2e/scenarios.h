// Building blocks of the scenarios the end-to-end tests play.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace pagegrab::test {

using nlohmann::json;

inline json merged(json base, const json& changes) {
  if (changes.is_object()) base.update(changes);
  return base;
}

inline json flatbedUnit(const json& changes = json::object()) {
  return merged({{"type", 0}, {"resolutions", {75, 150, 300, 600, 1200}}, {"bitDepths", {1, 8, 16}}}, changes);
}

inline json feederUnit(bool duplex, const json& changes = json::object()) {
  return merged({{"type", 3}, {"duplex", duplex}, {"resolutions", {150, 300}}, {"bitDepths", {8}}}, changes);
}

// A scanner "s" with a flatbed, changed by `changes`.
inline json scannerDevice(const json& changes = json::object()) {
  return merged({{"id", "s"}, {"uuid", "U-1"}, {"name", "Scan One"}, {"units", {flatbedUnit()}}}, changes);
}

// The devices arrive at 0.1 s and local enumeration ends at 0.2 s.
inline json scenarioWith(const std::vector<json>& devices, json timeline = json::array()) {
  for (const json& device : devices) timeline.push_back({{"at", 0.1}, {"add", device["id"]}});
  timeline.push_back({{"at", 0.2}, {"enumerated", true}});
  return {{"devices", devices}, {"timeline", timeline}};
}

// Times of the trace entries with this call.
inline std::vector<double> callTimes(const PagegrabRun& run, const std::string& call) {
  std::vector<double> times;
  for (const json& entry : run.calls(call)) times.push_back(entry["t"].get<double>());
  return times;
}

}  // namespace pagegrab::test
