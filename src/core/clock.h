// Wall-clock readings in local time, formatted the ways the tool shows them.
#ifndef TALLYBOX_CORE_CLOCK_H_
#define TALLYBOX_CORE_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace tallybox::core {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Converts a system-clock instant to local calendar time.
LocalTime toLocalTime(std::chrono::system_clock::time_point t);
inline LocalTime localNow() { return toLocalTime(std::chrono::system_clock::now()); }

std::string formatHMS(const LocalTime& t);        // 09:05:03
std::string formatDate(const LocalTime& t);       // 2024-05-03
std::string formatYearMonth(const LocalTime& t);  // 2024-05
std::string formatDateTime(const LocalTime& t);   // 2024-05-03 09:05:03

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_CLOCK_H_
