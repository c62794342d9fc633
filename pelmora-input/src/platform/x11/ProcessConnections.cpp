#include "ProcessConnections.h"

#include <X11/extensions/XRes.h>

#include <algorithm>
#include <optional>

#include "FocusedClient.h"
#include "XErrorTrap.h"

namespace pelmora {
namespace {

struct Connection {
  XID base;
  XID mask;
  bool owns(XID id) const { return (id & ~mask) == base; }
};

bool serverTellsProcesses(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XResQueryExtension(display, &eventBase, &errorBase) && XResQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 2));
}

std::vector<Connection> connections(Display* display) {
  int count = 0;
  XResClient* clients = nullptr;
  std::vector<Connection> found;
  if (!XResQueryClients(display, &count, &clients)) return found;
  for (int i = 0; i < count; ++i) found.push_back(Connection{clients[i].resource_base, clients[i].resource_mask});
  if (clients) XFree(clients);
  return found;
}

// The process of each connection the server knows it of, by resource base.
std::vector<std::pair<XID, pid_t>> processes(Display* display) {
  XResClientIdSpec every{None, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  std::vector<std::pair<XID, pid_t>> found;
  if (XResQueryClientIds(display, 1, &every, &count, &ids) != Success) return found;
  for (long i = 0; i < count; ++i) {
    const pid_t pid = XResGetClientPid(&ids[i]);
    if (pid > 0) found.emplace_back(ids[i].spec.client, pid);
  }
  XResClientIdsDestroy(count, ids);
  return found;
}

std::optional<pid_t> processOf(const std::vector<std::pair<XID, pid_t>>& pids, const Connection& connection) {
  for (const auto& [base, pid] : pids)
    if (connection.owns(base)) return pid;
  return std::nullopt;
}

}  // namespace

std::vector<Window> otherConnectionsAnsweringPings(Display* display, Window window, Atom netWmPing) {
  XErrorTrap trap(display);
  std::vector<Window> found;
  if (!serverTellsProcesses(display)) return found;
  const std::vector<Connection> all = connections(display);
  const auto own = std::find_if(all.begin(), all.end(), [&](const Connection& c) { return c.owns(window); });
  if (own == all.end()) return found;
  const auto pids = processes(display);
  const auto pid = processOf(pids, *own);
  if (!pid) return found;
  std::vector<Connection> others;
  for (const Connection& connection : all)
    if (connection.base != own->base && processOf(pids, connection) == pid) others.push_back(connection);
  if (others.empty()) return found;

  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (const Connection& connection : others)
    for (unsigned i = 0; i < count; ++i)
      if (connection.owns(children[i]) && answersPings(display, children[i], netWmPing)) {
        found.push_back(children[i]);
        break;
      }
  if (children) XFree(children);
  return found;
}

}  // namespace pelmora
