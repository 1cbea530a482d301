// The system calendar clock; pauses sleep instead of spinning.
#include "host/clock/clock.h"

#include <time.h>

namespace host::clock {

namespace {

// The one clock both the reading and the waiting use. time() reads a coarse
// copy that lags it by up to a tick, so a pause that began just after
// another ended would start from the second before and end at once.
int32_t Now(long* nanoseconds = nullptr) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
  return static_cast<int32_t>(now.tv_sec);
}

}  // namespace

int32_t SystemClock::Seconds() { return Now(); }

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
