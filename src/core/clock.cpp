#include "core/clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace tallybox::core {
namespace {

// glibc sets up its time-zone data on first use; doing it here, while the
// process is still single-threaded, keeps that setup out of every later
// race between threads that read the clock (ours, and libzip's mktime).
[[maybe_unused]] const bool kTimeZoneReady = [] {
  tzset();
  return true;
}();

}  // namespace

LocalTime toLocalTime(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  // std::localtime may answer in one buffer shared by the process; it is
  // copied out under a lock, so no two of our threads ever share it.
  static std::mutex bufferMu;
  std::tm tm{};
  {
    std::lock_guard<std::mutex> lock(bufferMu);
    if (const std::tm* local = std::localtime(&tt)) tm = *local;
  }
  if (tm.tm_mday == 0) return LocalTime{};  // the system could not convert it
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string formatHMS(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

std::string formatDate(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string formatYearMonth(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d", t.year, t.month);
  return buf;
}

std::string formatDateTime(const LocalTime& t) { return formatDate(t) + " " + formatHMS(t); }

}  // namespace tallybox::core
