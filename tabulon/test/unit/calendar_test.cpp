/*
 * Tests the calendar helpers: day numbers, where day 1 is 0001-01-01, become ISO dates only from 1
 * to INT32_MAX. civilFromDayNumber is checked day by day across years 1 to 9999. Times are
 * milliseconds of the day with the milliseconds dropped, and timestamps are milliseconds counted
 * from day 0.
 */
#include "calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tabulon {
namespace {

// The cases cover year 1 as a common year (day 59 is February 28, day 60 is March 1), the leap day
// 2000-02-29 (730120 + 59), the first five-digit year and INT32_MAX as the last day.
TEST(Calendar, DayNumbersBecomeDates) {
  const struct {
    int64_t day;
    const char* text;
  } cases[] = {
      {1, "0001-01-01"},        {59, "0001-02-28"},      {60, "0001-03-01"},
      {730120, "2000-01-01"},   {730179, "2000-02-29"},  {3652059, "9999-12-31"},
      {3652060, "10000-01-01"}, {INT32_MAX, "5879611-07-11"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(formatDate(c.day).has_value()) << c.day;
    EXPECT_EQ(*formatDate(c.day), c.text) << c.day;
  }
}

// civilFromDayNumber accepts day 0, yet formatDate refuses it, together with negative days and
// anything past INT32_MAX.
TEST(Calendar, DayNumbersOutsideTheRangeGiveNothing) {
  for (int64_t day : {int64_t{0}, int64_t{-1}, int64_t{INT32_MIN}, int64_t{INT32_MAX} + 1,
                      std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
    EXPECT_FALSE(formatDate(day).has_value()) << day;
}

// Day 1 is 0001-01-01, so the day before it falls in year -1, and the count has no year 0.
TEST(Calendar, DayZeroIsTheLastDayOfYearMinusOne) {
  const CivilDate date = civilFromDayNumber(0);
  EXPECT_EQ(date.year, -1);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 31);
}

// Every day from 0001-01-01 to 9999-12-31 follows the one before it.
TEST(Calendar, EveryDayFollowsTheDayBefore) {
  // The Gregorian leap rule is applied back to year 1: 1900 is not a leap year, but 2000 is.
  const auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  CivilDate expected{1, 1, 1};
  for (int64_t day = 1; day <= 3652059; ++day) {
    const CivilDate date = civilFromDayNumber(day);
    ASSERT_TRUE(date.year == expected.year && date.month == expected.month &&
                date.day == expected.day)
        << "day " << day << " gave " << date.year << "-" << date.month << "-" << date.day;
    // February gets 29 days in leap years, and every other month takes its length from the table.
    const int length = expected.month == 2 && leap(expected.year) ? 29 : lengths[expected.month - 1];
    if (++expected.day > length) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

TEST(Calendar, TimesOfDay) {
  // 45296789 ms is 12*3600000 + 34*60000 + 56*1000 + 789, and the last 789 ms are dropped.
  EXPECT_EQ(formatTime(45296789), "12:34:56");
  EXPECT_EQ(formatTime(0), "00:00:00");
  EXPECT_EQ(formatTime(86399999), "23:59:59");
  // 86400000 is the first millisecond of the next day, so it lies outside one day's range.
  for (int64_t outside : {int64_t{-1}, int64_t{86400000}, int64_t{1} << 40})
    EXPECT_FALSE(formatTime(outside).has_value()) << outside;
}

TEST(Calendar, Timestamps) {
  // 63082368000000 / 86400000 gives day 730120, which is 2000-01-01 at midnight.
  EXPECT_EQ(formatTimestamp(63082368000000.0), "2000-01-01 00:00:00");
  EXPECT_EQ(formatTimestamp(63082413296000.0), "2000-01-01 12:34:56");
  // 45296000 ms lies on day 0, whose year prints as "-001".
  EXPECT_EQ(formatTimestamp(45296000.0), "-001-12-31 12:34:56");
  // 0.0 itself gives nothing (see below), yet 0.5 ms reads as day 0 at midnight.
  EXPECT_EQ(formatTimestamp(0.5), "-001-12-31 00:00:00");
  // 315537983999999 is 3652060 * 86400000 - 1, the last millisecond of 9999-12-31.
  EXPECT_EQ(formatTimestamp(315537983999999.0), "9999-12-31 23:59:59");
  // Day 3652060 onwards prints its year whole.
  EXPECT_EQ(formatTimestamp(315537984000000.0), "10000-01-01 00:00:00");
}

TEST(Calendar, TimestampsThatAreNotTimesGiveNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  // The last value is the first millisecond of day INT32_MAX + 1, just past the range formatDate
  // accepts.
  for (double value : {0.0, -0.0, -1.0, -inf, inf, std::nan(""), 1e300,
                       (static_cast<double>(INT32_MAX) + 1) * 86400000.0})
    EXPECT_FALSE(formatTimestamp(value).has_value()) << value;
}

}  // namespace
}  // namespace tabulon
