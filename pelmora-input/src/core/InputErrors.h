#pragma once

#include <stdexcept>
#include <string>

namespace pelmora {

// The input simulator could not be created; what() is the reason.
class InitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A sink could not post an event and tells why; what() is the reason, which the
// simulator's InputError carries after its own detail.
class PostFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An event could not be posted; the instance stays usable.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& detail)
      : std::runtime_error("simulating input failed: (" + detail + ")") {}
};

}  // namespace pelmora
