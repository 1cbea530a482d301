// SPDX-License-Identifier: GPL-3.0-or-later
// progent's use of the program list: title lists, lookup by title, and
// adding an entry or replacing the one of the same title.
#pragma once

#include <string>
#include <vector>

#include "host/profile/profile.h"

namespace progent {

using host::profile::Handle;
using host::profile::ProgramTitle;

/// The title list of group (kRootGroup: the groups). False when the list
/// cannot be read; an empty group gives an empty list.
bool QueryTitles(uint32_t anchor_block, Handle group,
                 std::vector<ProgramTitle>* list);

/// Handle of the group's first entry titled exactly title (letter case
/// counts), or 0 when there is none or the list cannot be read.
Handle FindEntryByTitle(uint32_t anchor_block, Handle group,
                        const std::string& title);

/// Adds the entry to group; when the group already holds one of that title,
/// that entry takes the new details instead. Returns the entry's handle, 0
/// when neither worked.
Handle AddOrReplaceProgram(uint32_t anchor_block, Handle group,
                           const std::string& title,
                           const std::string& executable,
                           const std::string& startup_directory);

}  // namespace progent
