/*
 * Tests how scan settings are chosen from what a device offers: the unit type, the resolution and
 * the bit depth. It also tests how modes, unit types, pixel types and depths are named, and how
 * page paths are built.
 */
#include <gtest/gtest.h>

#include "scan_settings.h"

namespace pagegrab {
namespace {

TEST(PreferredUnitType, FollowsTheSourceThenTheOtherUnitThenTheFirst) {
  // Only the exact source word "feeder" picks type 3 when 3 is offered. For "flatbed", type 0 is
  // preferred over the selected 3. If the wanted type is missing, the offered one is used. If
  // neither wanted type is offered, the first offered type wins, as in {2, 1} giving 2.
  EXPECT_EQ(preferredUnitType({0, 3}, 0, "feeder"), 3);
  EXPECT_EQ(preferredUnitType({0, 3}, 3, "flatbed"), 0);
  EXPECT_EQ(preferredUnitType({3}, 3, "flatbed"), 3);
  EXPECT_EQ(preferredUnitType({0}, 0, "feeder"), 0);
  EXPECT_EQ(preferredUnitType({0, 3}, 0, "Feeder"), 0);  // only the exact word chooses the feeder
  EXPECT_EQ(preferredUnitType({2, 1}, 0, "flatbed"), 2);
}

TEST(PreferredUnitType, WithNothingOfferedTakesTheSelectedUnit) {
  // With nothing offered, the selected unit is returned unchanged, even when it is nullopt.
  EXPECT_EQ(preferredUnitType({}, 3, "flatbed"), 3);
  EXPECT_EQ(preferredUnitType({}, std::nullopt, "feeder"), std::nullopt);
}

TEST(ChooseResolution, ExactElseNextAboveElseLargest) {
  const std::set<long long> supported{75, 150, 600, 1200};
  EXPECT_EQ(chooseResolution(supported, 600), 600);
  // 300 is not supported, so the next one above, 600, is chosen. With nothing above 300 in {75,
  // 150}, the largest is taken. Zero and negative requests get the smallest, and an empty set
  // returns the request itself.
  EXPECT_EQ(chooseResolution(supported, 300), 600);
  EXPECT_EQ(chooseResolution({75, 150}, 300), 150);
  EXPECT_EQ(chooseResolution(supported, 0), 75);
  EXPECT_EQ(chooseResolution(supported, -20), 75);
  EXPECT_EQ(chooseResolution({}, 300), 300);
  EXPECT_EQ(chooseResolution({}, -5), -5);  // the caller never sets it
}

TEST(PreferredDepth, PreferenceThenSmallestThenEight) {
  // The first preference present wins. {16, 1} lacks 8, so it gives 16. {1} matches no preference,
  // so its smallest is used. An empty list falls back to 8.
  EXPECT_EQ(preferredDepth({1, 8, 16}, {8, 16}), 8);
  EXPECT_EQ(preferredDepth({16, 1}, {8, 16}), 16);
  EXPECT_EQ(preferredDepth({1}, {8, 16}), 1);
  EXPECT_EQ(preferredDepth({}, {8, 16}), 8);
}

TEST(Names, OfModesUnitsPixelTypesAndDepths) {
  EXPECT_EQ(pixelDataTypeFor("Color"), 2);
  EXPECT_EQ(pixelDataTypeFor("Gray"), 1);
  EXPECT_EQ(pixelDataTypeFor("Text"), 1);
  // Lower-case "color" also maps to 2.
  EXPECT_EQ(pixelDataTypeFor("color"), 2);
  EXPECT_EQ(unitTypeName(0), "flatbed");
  EXPECT_EQ(unitTypeName(2), "negativeTransparency");
  EXPECT_EQ(unitTypeName(3), "feeder");
  // Values outside the known tables are named "unknown" or "?", including -1.
  EXPECT_EQ(unitTypeName(7), "unknown");
  EXPECT_EQ(pixelDataTypeName(0), "BW");
  EXPECT_EQ(pixelDataTypeName(8), "CIEXYZ");
  EXPECT_EQ(pixelDataTypeName(9), "?");
  EXPECT_EQ(pixelDataTypeName(-1), "?");
  EXPECT_EQ(bitDepthName(1), "1bit");
  EXPECT_EQ(bitDepthName(16), "16bit");
  EXPECT_EQ(bitDepthName(4), "?");
}

TEST(PagePath, AppendsNumberAndExtension) {
  EXPECT_EQ(pagePath("/out/page", 1), "/out/page-1.jpg");
  // A base ending in a slash gets no special handling.
  EXPECT_EQ(pagePath("/out/", 12), "/out/-12.jpg");
}

}  // namespace
}  // namespace pagegrab
