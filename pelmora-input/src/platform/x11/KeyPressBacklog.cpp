#include "KeyPressBacklog.h"

#include <algorithm>

namespace pelmora {

KeyPressBacklog::Clock::time_point KeyPressBacklog::add(Clock::time_point deliveredBy) {
  handledBy_ = std::max(handledBy_, deliveredBy) + kPerPress;
  return handledBy_;
}

}  // namespace pelmora
