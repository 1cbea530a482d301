// SPDX-License-Identifier: GPL-3.0-or-later
// The system calendar clock; pauses sleep instead of spinning.
#include "host/clock/clock.h"

#include <time.h>

namespace host::clock {
namespace {

// The one clock both the reading and the waiting use. time() reads a coarse
// copy that lags it by up to a tick, so a pause that began just after
// another ended would start from the second before and end at once.
int64_t Now(long* nanoseconds = nullptr) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
  return static_cast<int64_t>(now.tv_sec);
}

// localtime_r reads the zone once; localtime would look at the zone file
// again for every call.
bool Local(int64_t seconds, struct tm* tm) {
  time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, tm) != nullptr;
}

}  // namespace

int64_t CalendarSeconds() { return Now(); }

int64_t CalendarNanoseconds() {
  long nanoseconds = 0;
  return Now(&nanoseconds) * 1000000000 + nanoseconds;
}

int64_t MonotonicMilliseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

LocalTime ToLocalTime(int64_t seconds) {
  struct tm tm {};
  LocalTime local;
  if (!Local(seconds, &tm)) return local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  return local;
}

std::string FormatLocalTime(int64_t seconds, const char* format) {
  struct tm tm {};
  if (!Local(seconds, &tm)) return std::string();
  char buffer[64];
  size_t n = ::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

int32_t SystemClock::Seconds() { return static_cast<int32_t>(Now()); }

void SystemClock::WaitUntil(int32_t target) {
  if (no_pause_) return;
  for (;;) {
    long nanoseconds;
    if (Now(&nanoseconds) >= target) return;
    // Sleep to the start of the next whole second rather than polling.
    timespec gap;
    gap.tv_sec = 0;
    gap.tv_nsec = 1000000000L - nanoseconds;
    ::nanosleep(&gap, nullptr);
  }
}

}  // namespace host::clock
