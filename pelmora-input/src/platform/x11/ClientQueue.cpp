#include "ClientQueue.h"

#include <algorithm>

namespace pelmora {

std::int64_t ClientQueue::startFor(std::int64_t knownEndUs, std::int64_t sentAtUs) const {
  return std::max({endUs_, knownEndUs, sentAtUs});
}

std::int64_t ClientQueue::enqueue(std::int64_t knownEndUs, std::int64_t sentAtUs, std::size_t count) {
  const std::int64_t start = startFor(knownEndUs, sentAtUs);
  endUs_ = start + static_cast<std::int64_t>(count) * kPerPress.count();
  return start;
}

std::int64_t ClientQueue::handledBy(std::int64_t startUs, std::size_t position) {
  return startUs + static_cast<std::int64_t>(position) * kPerPress.count() +
         std::chrono::duration_cast<std::chrono::microseconds>(kMaxBehind).count();
}

}  // namespace pelmora
