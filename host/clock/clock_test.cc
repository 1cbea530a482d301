// The system clock: a pause ends on the clock that the next pause starts
// from, so pauses in a row each last their full seconds.
#include "host/clock/clock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace host::clock
