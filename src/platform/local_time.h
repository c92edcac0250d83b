// The calendar time of the local time zone, with the thread-safe call each
// system has for it. Header-only, so that the core's clock can use it
// without a link to the platform library.
#ifndef TALLYBOX_PLATFORM_LOCAL_TIME_H_
#define TALLYBOX_PLATFORM_LOCAL_TIME_H_

#include <ctime>

namespace tallybox::platform {

// The broken-down local time of `t`; all fields zero when the system cannot
// convert it.
inline std::tm localCalendarTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) tm = std::tm{};
#else
  if (localtime_r(&t, &tm) == nullptr) tm = std::tm{};
#endif
  return tm;
}

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_LOCAL_TIME_H_
