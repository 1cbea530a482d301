// The system calendar clock; pauses sleep instead of spinning.
#include "host/clock/clock.h"

#include <time.h>

namespace host::clock {

int32_t SystemClock::Seconds() { return static_cast<int32_t>(::time(nullptr)); }

void SystemClock::WaitUntil(int32_t target) {
  if (no_pause_) return;
  for (;;) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (static_cast<int32_t>(now.tv_sec) >= target) return;
    // Sleep to the start of the next whole second rather than polling.
    timespec gap;
    gap.tv_sec = 0;
    gap.tv_nsec = 1000000000L - now.tv_nsec;
    ::nanosleep(&gap, nullptr);
  }
}

}  // namespace host::clock
