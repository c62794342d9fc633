#pragma once
// Paradox keeps dates as day numbers of the proleptic Gregorian calendar
// (day 1 is 0001-01-01), times as milliseconds since midnight and timestamps
// as milliseconds since day 1 began. These turn them into text.
#include <cstdint>
#include <optional>
#include <string>

namespace tabulon {

struct CivilDate {
  int64_t year;  // no year 0: the day before 0001-01-01 is in year -1
  int month;
  int day;
};

// Largest day number accepted: what a Paradox Date field (32 bits) can hold.
constexpr int64_t kMaxDayNumber = INT32_MAX;

CivilDate civilFromDayNumber(int64_t dayNumber);

// "YYYY-MM-DD"; nothing for day numbers below 1 or above kMaxDayNumber.
std::optional<std::string> formatDate(int64_t dayNumber);

// "HH:MM:SS"; nothing for values outside one day (0 to 86399999 ms).
std::optional<std::string> formatTime(int64_t milliseconds);

// "YYYY-MM-DD HH:MM:SS"; nothing for values of 0 or less, non-finite values
// and values past day kMaxDayNumber.
std::optional<std::string> formatTimestamp(double milliseconds);

}  // namespace tabulon
