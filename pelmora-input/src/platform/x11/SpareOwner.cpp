#include "SpareOwner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace pelmora {
namespace {

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The file's text, empty when it cannot be read: a process that ends while its
// file is read makes the read fail (ESRCH), which a stream would throw for.
std::string readSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[1024];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// Field 22 of /proc/<pid>/stat; the name in field 2 may hold spaces, so fields
// are counted from its closing parenthesis.
unsigned long long startTime(long pid) {
  const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const auto nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  for (int number = 3; number < 22 && fields >> field; ++number) {
  }
  unsigned long long started = 0;
  fields >> started;
  return started;
}

}  // namespace

SpareOwner currentProcessOwner(unsigned long instance) {
  const long pid = static_cast<long>(getpid());
  return SpareOwner{hostName(), pid, startTime(pid), instance};
}

bool ownerGone(const SpareOwner& owner) {
  if (owner.host.empty() || owner.host != hostName() || owner.pid <= 0) return false;
  if (kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH) return true;
  const unsigned long long started = startTime(owner.pid);
  return owner.started != 0 && started != 0 && started != owner.started;
}

}  // namespace pelmora
