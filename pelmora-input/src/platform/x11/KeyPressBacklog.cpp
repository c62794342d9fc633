#include "KeyPressBacklog.h"

#include <algorithm>

namespace pelmora {

// After an idle gap the client may be kMaxBehind behind again, so the time counts
// from the send as well as from the previous press on the spare.
void KeyPressBacklog::add(std::uint64_t press, Clock::time_point sentBy) {
  const auto fromSend = sentBy + kMaxBehind + kPerPress;
  handledBy_ = lastPress_ ? std::max(handledBy_ + kPerPress * static_cast<std::int64_t>(press - *lastPress_), fromSend)
                          : fromSend;
  lastPress_ = press;
}

}  // namespace pelmora
