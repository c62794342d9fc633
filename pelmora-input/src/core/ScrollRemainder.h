#pragma once

#include <cstdint>

namespace pelmora {

// 120 wheel delta units make one line step.
inline constexpr double kWheelDeltaPerLine = 120.0;

// Fractions of a line step not yet scrolled, kept with their sign between calls.
struct ScrollRemainder {
  double horizontal = 0.0;
  double vertical = 0.0;
};

struct ScrollSteps {
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
};

// Adds wheel deltas to the remainder and takes out the whole line steps.
ScrollSteps accumulateScroll(ScrollRemainder& remainder, std::int32_t dx, std::int32_t dy);

}  // namespace pelmora
