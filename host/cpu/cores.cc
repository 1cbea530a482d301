// SPDX-License-Identifier: GPL-3.0-or-later
// Processor count from the scheduler's affinity mask.
#include "host/cpu/cores.h"

#include <sched.h>

#include <thread>

namespace host::cpu {

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // A mask wider than cpu_set_t (over 1024 processors) lands here.
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace host::cpu
