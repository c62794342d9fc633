// Timing of every command, in seconds.
#pragma once

namespace pagegrab {

inline constexpr double DISCOVERY_TIMEOUT = 6.0;
inline constexpr double DISCOVERY_QUIET_PERIOD = 0.7;
inline constexpr double SCAN_TIMEOUT = 180.0;
inline constexpr double SESSION_TIMEOUT = 20.0;
inline constexpr double UNIT_LIST_TIMEOUT = 3.0;
inline constexpr double UNIT_LIST_POLL_INTERVAL = 0.15;
inline constexpr double UNIT_SELECT_TIMEOUT = 10.0;

// Longest single run of the main run loop before a waiting command looks again.
inline constexpr double RUN_LOOP_SLICE = 0.1;

}  // namespace pagegrab
