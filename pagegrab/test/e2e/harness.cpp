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

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

extern char** environ;

namespace pagegrab::test {
namespace {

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
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return environment;
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pagegrab-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PagegrabRun::PagegrabRun(std::optional<nlohmann::json> scenario) : withBackend_(scenario.has_value()) {
  std::filesystem::create_directories(tmp());
  if (scenario) std::ofstream(dir() + "/scenario.json") << scenario->dump(2);
}

RunResult PagegrabRun::run(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& extraEnvironment) const {
  auto environment = currentEnvironment();
  environment.erase("PAGEGRAB_BACKEND");
  environment.erase("PAGEGRAB_SCENARIO");
  environment["TMPDIR"] = tmp();
  environment["PAGEGRAB_TRACE"] = dir() + "/trace.jsonl";
  if (withBackend_) {
    environment["PAGEGRAB_BACKEND"] = "sim";
    environment["PAGEGRAB_SCENARIO"] = dir() + "/scenario.json";
  }
  for (const auto& [name, value] : extraEnvironment) environment[name] = value;
  return runProgram(PAGEGRAB_PROGRAM, arguments, environment);
}

std::vector<nlohmann::json> PagegrabRun::trace() const {
  std::vector<nlohmann::json> entries;
  std::ifstream stream(dir() + "/trace.jsonl");
  for (std::string line; std::getline(stream, line);) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

std::vector<nlohmann::json> PagegrabRun::calls(const std::string& call) const {
  std::vector<nlohmann::json> found;
  for (auto& entry : trace()) {
    if (entry["call"] == call) found.push_back(entry);
  }
  return found;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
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
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.rawOut, &result.rawErr};
  int open = 2;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (open > 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(child, SIGKILL);
      break;
    }
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.out = splitLines(result.rawOut);
  result.err = splitLines(result.rawErr);
  return result;
}

namespace {

struct JumpingErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

extern "C" void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1); }
extern "C" void stayQuiet(j_common_ptr) {}

// Decodes with libjpeg directly, apart from the program's own reader.
bool decodeInto(std::FILE* file, DecodedJpeg& decoded) {
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpBack;
  errors.pub.output_message = stayQuiet;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  decoded.width = info.image_width;
  decoded.height = info.image_height;
  decoded.components = info.num_components;
  decoded.firstLuminanceQuantizer = info.quant_tbl_ptrs[0] ? info.quant_tbl_ptrs[0]->quantval[0] : 0;
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  decoded.gray.resize(decoded.width * decoded.height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = decoded.gray.data() + static_cast<std::size_t>(info.output_scanline) * decoded.width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<DecodedJpeg> decodeJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  DecodedJpeg decoded;
  const bool ok = decodeInto(file, decoded);
  std::fclose(file);
  if (!ok) return std::nullopt;
  return decoded;
}

double whiteShare(const DecodedJpeg& image) {
  std::size_t white = 0;
  for (unsigned char value : image.gray) white += value >= 128;
  return image.gray.empty() ? 0 : static_cast<double>(white) / static_cast<double>(image.gray.size());
}

}  // namespace pagegrab::test
