// SPDX-License-Identifier: GPL-3.0-or-later
// The processors this process may run on, for sizing pools of worker threads.
#pragma once

namespace host::cpu {

/// The number of processors in this process's affinity mask (what taskset or
/// a container allows, not what the machine has); at least 1.
unsigned AvailableCores();

}  // namespace host::cpu
