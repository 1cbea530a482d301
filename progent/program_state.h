// SPDX-License-Identifier: GPL-3.0-or-later
// What progent knows while it runs: the entry to add and where it goes.
#pragma once

#include <cstddef>
#include <string>

#include "host/profile/profile.h"

namespace progent {

constexpr size_t kTitleLimit =
    60;  ///< Characters kept of a title or group name.
constexpr size_t kExecutableLimit =
    256;  ///< Characters kept of the executable's path.

/// The one program state, empty when progent starts.
struct ProgramState {
  std::string title;       ///< Entry title: -p, then the title dialog.
  std::string executable;  ///< Path of the executable: -e.
  std::string
      startup_directory;      ///< The executable's path before its last "\".
  std::string group_name;     ///< -g, then the group dialog.
  uint32_t anchor_block = 0;  ///< Open program list, from WinInitialize.
  host::profile::Handle current_group =
      0;  ///< Group named by group_name, found by the title dialog.
};

}  // namespace progent
