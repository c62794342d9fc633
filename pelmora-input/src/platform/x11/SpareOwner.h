#pragma once

#include <string>

namespace pelmora {

// Who lent a spare key code: an input instance of a process on a host. The
// process's start time tells it apart from a later process with the same id.
struct SpareOwner {
  std::string host;
  long pid = 0;
  unsigned long long started = 0;  // clock ticks after boot; 0 when unknown
  unsigned long instance = 0;      // serial of the instance within its process

  bool operator==(const SpareOwner& other) const {
    return host == other.host && pid == other.pid && started == other.started &&
           instance == other.instance;
  }
};

// This process, as the owner of the instance with the serial `instance`.
SpareOwner currentProcessOwner(unsigned long instance);
// Whether the owner's process has ended: known only for processes of this host.
bool ownerGone(const SpareOwner& owner);

}  // namespace pelmora
