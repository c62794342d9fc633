#include "SystemSettings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/InputErrors.h"

namespace pelmora {
namespace {

// An empty variable counts as unset.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string firstWord(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  file >> word;
  return word;
}

}  // namespace

bool accessibilityPermitted() {
  const auto file = environment("PELMORA_INPUT_ACCESS_FILE");
  if (!file) return true;
  if (firstWord(*file) == "granted") return true;
  std::fprintf(stderr,
               "pelmora-input: simulating input needs the accessibility permission; "
               "grant it by writing \"granted\" into %s\n",
               file->c_str());
  return false;
}

std::chrono::milliseconds doubleClickInterval() {
  constexpr std::chrono::milliseconds kDefault{500};
  const auto text = environment("PELMORA_INPUT_DOUBLE_CLICK_MS");
  if (!text) return kDefault;
  long long milliseconds = -1;
  std::size_t used = 0;
  try {
    milliseconds = std::stoll(*text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text->size() || milliseconds < 0)
    throw InitError("invalid double-click interval \"" + *text +
                    "\" in PELMORA_INPUT_DOUBLE_CLICK_MS (milliseconds expected)");
  return std::chrono::milliseconds(milliseconds);
}

std::optional<std::string> recordingPath() { return environment("PELMORA_INPUT_RECORD"); }

}  // namespace pelmora
