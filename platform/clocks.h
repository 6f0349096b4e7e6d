// Wall-clock calendar conversions, thread-safe on both systems (the
// monotonic and wall clocks themselves are std::chrono's on both).
#pragma once

#include <ctime>

namespace qor::platform {

// The calendar time of Time in the machine's zone; false when the system
// cannot convert it.
inline bool LocalCalendarTime(std::time_t Time, std::tm& Out) {
#ifdef _WIN32
  return ::localtime_s(&Out, &Time) == 0;
#else
  return ::localtime_r(&Time, &Out) != nullptr;
#endif
}

// The calendar time of Time in UTC.
inline bool UtcCalendarTime(std::time_t Time, std::tm& Out) {
#ifdef _WIN32
  return ::gmtime_s(&Out, &Time) == 0;
#else
  return ::gmtime_r(&Time, &Out) != nullptr;
#endif
}

}  // namespace qor::platform
