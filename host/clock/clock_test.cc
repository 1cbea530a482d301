// SPDX-License-Identifier: GPL-3.0-or-later
// The system clock: a pause ends on the clock that the next pause starts
// from, so pauses in a row each last their full seconds; and the calendar
// conversions, in a zone with summer time.
#include "host/clock/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>

namespace host::clock {
namespace {

// Each wait returns just after a second begins, the moment at which a
// calendar clock that lags the waiting one still reads the second before;
// the next pause would then end at once.
TEST(SystemClock, AWaitEndsOnTheSecondThatSecondsReads) {
  SystemClock clock;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    int32_t target = clock.Seconds() + 1;
    clock.WaitUntil(target);
    EXPECT_GE(clock.Seconds(), target) << "wait " << i;
  }
  // Three one-second waits from where the last ended: at least two whole
  // seconds, the first one being the rest of a second.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(1990));
}

TEST(SystemClock, NoPauseReturnsAtOnce) {
  SystemClock clock(true);
  auto start = std::chrono::steady_clock::now();
  clock.WaitUntil(clock.Seconds() + 60);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(LocalTimeTest, ConvertsAndFormatsInTheLocalZone) {
  struct Case {
    int64_t seconds;
    LocalTime local;
    const char* text;
  } cases[] = {
      {1625408430, {2021, 7, 4, 10, 20, 30}, "2021-07-04 10:20:30"},  // EDT
      {1609502400, {2021, 1, 1, 7, 0, 0}, "2021-01-01 07:00:00"},     // EST
      {0, {1969, 12, 31, 19, 0, 0}, "1969-12-31 19:00:00"},
  };
  for (const Case& c : cases) {
    LocalTime got = ToLocalTime(c.seconds);
    EXPECT_EQ(got.year, c.local.year) << c.text;
    EXPECT_EQ(got.month, c.local.month) << c.text;
    EXPECT_EQ(got.day, c.local.day) << c.text;
    EXPECT_EQ(got.hour, c.local.hour) << c.text;
    EXPECT_EQ(got.minute, c.local.minute) << c.text;
    EXPECT_EQ(got.second, c.local.second) << c.text;
    EXPECT_EQ(FormatLocalTime(c.seconds, "%Y-%m-%d %H:%M:%S"), c.text);
  }
}

TEST(Clock, MonotonicMillisecondsNeverGoBack) {
  int64_t first = MonotonicMilliseconds();
  int64_t now = CalendarSeconds();
  EXPECT_GT(now, 1600000000);  // after 2020
  EXPECT_GE(MonotonicMilliseconds(), first);
}

}  // namespace
}  // namespace host::clock
