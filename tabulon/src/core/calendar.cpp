/*
 * Turns Paradox day numbers, milliseconds of a day and millisecond timestamps into fixed-width
 * text; timestamps are split into whole days and seconds and reuse the date conversion and
 * printing. Each formatter returns nothing for values outside its range.
 */
#include "calendar.h"

#include <cmath>
#include <cstdio>

namespace tabulon {

namespace {

std::string printDate(const CivilDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.year),
                date.month, date.day);
  return text;
}

}  // namespace

// Traced for d = 1: e = 7013883, q = 48, r = 1227, a = 0, y = 4800, s = 1227, h = 1532, so day 1;
// s > 1223 gives month 1 and y = 4801, hence year 1.
CivilDate civilFromDayNumber(int64_t d) {
  // Integer arithmetic with truncating division, in 64 bits so that every
  // 32-bit day number stays far from overflow.
  const int64_t e = 4 * d + 7013879;
  const int64_t q = e / 146097;
  const int64_t r = (e - 146097 * q) | 3;
  const int64_t a = r / 1461;
  int64_t y = 100 * q + a;
  const int64_t s = r - 1461 * a;
  const int64_t h = 5 * (s / 4) + 2;
  const int day = static_cast<int>((h % 153) / 5 + 1);
  int month;
  if (s > 1223) {
    month = static_cast<int>(h / 153 - 9);
    y += 1;
  } else {
    month = static_cast<int>(h / 153 + 3);
  }
  return {y >= 4801 ? y - 4800 : y - 4801, month, day};
}

std::optional<std::string> formatDate(int64_t dayNumber) {
  if (dayNumber <= 0 || dayNumber > kMaxDayNumber) return std::nullopt;
  return printDate(civilFromDayNumber(dayNumber));
}

std::optional<std::string> formatTime(int64_t milliseconds) {
  if (milliseconds < 0 || milliseconds >= 86400000) return std::nullopt;
  const int t = static_cast<int>(milliseconds / 1000);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600, (t % 3600) / 60, t % 60);
  return text;
}

std::optional<std::string> formatTimestamp(double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds <= 0) return std::nullopt;
  const double seconds = milliseconds / 1000;
  const double wholeDays = std::trunc(seconds / 86400);
  if (wholeDays > static_cast<double>(kMaxDayNumber)) return std::nullopt;
  const int64_t day = static_cast<int64_t>(wholeDays);
  // fma takes day times 86400 from the seconds with a single rounding; e.g. 90123000 ms gives day
  // 1 and 3723 s, printed as 01:02:03.
  const int sec = static_cast<int>(std::fma(-static_cast<double>(day), 86400.0, seconds));
  char text[48];
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", printDate(civilFromDayNumber(day)).c_str(),
                sec / 3600, (sec / 60) % 60, sec % 60);
  return text;
}

}  // namespace tabulon
