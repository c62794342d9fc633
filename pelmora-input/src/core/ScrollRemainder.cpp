#include "ScrollRemainder.h"

namespace pelmora {
namespace {
std::int32_t takeWholeSteps(double& remainder, std::int32_t delta) {
  const double total = delta / kWheelDeltaPerLine + remainder;
  const auto steps = static_cast<std::int32_t>(total);  // truncates toward zero
  remainder = total - steps;
  return steps;
}
}  // namespace

ScrollSteps accumulateScroll(ScrollRemainder& remainder, std::int32_t dx, std::int32_t dy) {
  ScrollSteps steps;
  steps.horizontal = takeWholeSteps(remainder.horizontal, dx);
  steps.vertical = takeWholeSteps(remainder.vertical, dy);
  return steps;
}

}  // namespace pelmora
