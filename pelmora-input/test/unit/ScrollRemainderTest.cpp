/*
 * Checks that accumulateScroll turns scroll deltas into whole steps and carries the signed
 * leftover in ScrollRemainder to the next call, for each axis on its own.
 */
#include "core/ScrollRemainder.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(ScrollRemainder, CarriesSignedFractionsBetweenCalls) {
  struct Step {
    std::int32_t dx, dy;
    std::int32_t stepsX, stepsY;
    double remainderX, remainderY;
  };
  // The data implies 120 units per step, with steps cut toward zero. For example, -180 from zero
  // is -1.5, giving -1 step and -0.5 left over. Later, 119 added to that -0.5 gives 0.4916667 with
  // no step.
  const std::vector<Step> sequence = {
      {60, 0, 0, 0, 0.5, 0.0},     {60, 0, 1, 0, 0.0, 0.0},   {0, 300, 0, 2, 0.0, 0.5},
      {0, -300, 0, -2, 0.0, 0.0},  {0, -60, 0, 0, 0.0, -0.5}, {0, -60, 0, -1, 0.0, 0.0},
      {240, 360, 2, 3, 0.0, 0.0},  {-180, 30, -1, 0, -0.5, 0.25}, {119, 90, 0, 1, 0.4916667, 0.0},
  };
  ScrollRemainder remainder;
  for (const Step& step : sequence) {
    const ScrollSteps steps = accumulateScroll(remainder, step.dx, step.dy);
    EXPECT_EQ(steps.horizontal, step.stepsX) << step.dx << "," << step.dy;
    EXPECT_EQ(steps.vertical, step.stepsY) << step.dx << "," << step.dy;
    EXPECT_NEAR(remainder.horizontal, step.remainderX, 1e-6) << step.dx << "," << step.dy;
    EXPECT_NEAR(remainder.vertical, step.remainderY, 1e-6) << step.dx << "," << step.dy;
  }
}

}  // namespace
}  // namespace pelmora
