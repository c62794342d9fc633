/*
 * Launches the built program in a child process with a rebuilt environment, collects its standard
 * output and error, and reads back the trace file it writes. PagegrabRun owns a temporary folder.
 * The constructor creates its tmp subfolder and, when given a scenario, writes scenario.json
 * there. run() points the child's TMPDIR, trace and scenario variables into that folder and hands
 * off to runProgram, which forks, reads both pipes until they close or a deadline passes, then
 * waits for the child. trace() and calls() read trace.jsonl, so they only show entries once a
 * run() has let the program write that file.
 */
#include "harness.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


// The process environment, read by currentEnvironment so the child starts from everything this
// test process has.
extern char** environ;

namespace pagegrab::test {
namespace {

// getline drops each '\n', so "a\nb\n" gives {"a","b"} with no empty last entry, and empty text
// gives an empty vector.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> currentEnvironment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    // Entries without '=' are skipped; a repeated name keeps its last value.
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return environment;
}

// Runs `program` with `arguments` and a complete environment, feeding no input.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment) {
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; the dup2 copies on descriptors 1
  // and 2 lack the flag and stay open across execve.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers point into argStrings, which must stay alive and unchanged until execve below.
  for (auto& text : argStrings) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : envStrings) envp.push_back(text.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Standard input is /dev/null, so the program reads end-of-file at once instead of waiting on
    // the test's input.
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the atexit handlers and stdio buffers the child
    // copied from the parent.
    _exit(127);
  }
  close(outPipe[1]);
  // The parent must drop its write ends, or read would never return 0 and the loop would run until
  // the deadline.
  close(errPipe[1]);

  std::string out, err;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  // Overall limit of 90 seconds; poll wakes at least once a second, so this check runs even while
  // the child is silent.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (open > 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(child, SIGKILL);
      break;
    }
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe can report POLLHUP without POLLIN; an fd set to -1 is ignored by poll and
      // skipped here.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // A read of 0 (end of file) or an error ends that stream for good.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Only after the deadline or a poll failure can a pipe still be open here.
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  // Death by a signal turns into a negative number, so a child killed at the deadline yields -9
  // for SIGKILL.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.out = splitLines(out);
  result.err = splitLines(err);
  return result;
}

}  // namespace

PagegrabRun::PagegrabRun(std::optional<nlohmann::json> scenario) : withBackend_(scenario.has_value()) {
  std::filesystem::create_directories(tmp());
  // The scenario is stored with a two-space indent; without one, no file is written.
  if (scenario) std::ofstream(dir() + "/scenario.json") << scenario->dump(2);
}

RunResult PagegrabRun::run(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& extra) const {
  auto environment = currentEnvironment();
  // Backend variables inherited from the test's own environment are always cleared, so a run
  // without a scenario has no backend at all.
  environment.erase("PAGEGRAB_BACKEND");
  environment.erase("PAGEGRAB_SCENARIO");
  environment["TMPDIR"] = tmp();
  environment["PAGEGRAB_TRACE"] = dir() + "/trace.jsonl";
  if (withBackend_) {
    environment["PAGEGRAB_BACKEND"] = "sim";
    environment["PAGEGRAB_SCENARIO"] = dir() + "/scenario.json";
  }
  // Applied last, so `extra` can override any variable set above, TMPDIR and the trace path
  // included.
  for (const auto& [name, value] : extra) environment[name] = value;
  return runProgram(PAGEGRAB_PROGRAM, arguments, environment);
}

std::vector<nlohmann::json> PagegrabRun::trace() const {
  std::vector<nlohmann::json> entries;
  std::ifstream stream(dir() + "/trace.jsonl");
  // Each line must hold one JSON value; parse throws on a bad line, and a missing file gives an
  // empty list.
  for (std::string line; std::getline(stream, line);) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

std::vector<nlohmann::json> PagegrabRun::calls(const std::string& call) const {
  std::vector<nlohmann::json> found;
  for (auto& entry : trace()) {
    // An entry without "call" compares unequal and is skipped.
    if (entry["call"] == call) found.push_back(entry);
  }
  return found;
}

}  // namespace pagegrab::test
