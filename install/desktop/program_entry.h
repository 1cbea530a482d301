// SPDX-License-Identifier: GPL-3.0-or-later
// ADDMENU: a program entry in the first group of the desktop program list.
#pragma once

#include <cstdint>
#include <string>

#include "host/profile/profile.h"
#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::desktop {

/// Longest entry title; a longer one is cut to this length.
constexpr size_t kMaxProgramTitle = 60;
/// Longest path of the executable; a longer one adds no entry.
constexpr size_t kMaxProgramPath = 127;

/// Adds an entry titled argument->title for the directory definition's value
/// joined with the executable's name to the first group of the program list.
/// A path longer than kMaxProgramPath, or a refused entry, adds nothing and
/// shows nothing. Ends the installer (exit code 0) when the groups cannot be
/// listed (see FindGroupHandle).
void RunAddMenu(Context& context, const script::ProgramEntryArgs* argument);

/// The path ADDMENU adds: the value of directory (when there is one) with a
/// "\" after it unless it is empty or ends in "\" or "/", then executable.
std::string ProgramPath(const script::Definition* directory,
                        const std::string& executable);

/// Handle of group n (counted from 1) among the children of parent. When
/// the list cannot be had, writes one of "Could not determine size of
/// group!" (standard output), "Could not allocate memory for PROGRAMENTRY
/// data", "WinQueryProgramTitles failed!", "No groups found!" or "Couldn't
/// find item/group requested" (standard error) and ends the installer with 0.
/// *title (when given) gets the group's title.
host::profile::Handle FindGroupHandle(Context& context, uint32_t anchor_block,
                                      host::profile::Handle parent, int n,
                                      std::string* title = nullptr);

/// Adds the entry to group group_number; true when the program list took it.
/// Ends the installer as FindGroupHandle does.
bool AddProgramToGroup(Context& context, uint32_t anchor_block,
                       int group_number, const std::string& title, int category,
                       const std::string& path);

/// The program-list calls ADDMENU makes; tests put their own in place.
class ProgramListCalls {
 public:
  virtual ~ProgramListCalls() = default;
  /// Opens the program list (profile_path empty: the default place) and
  /// gives the anchor block, 0 when it cannot be opened. Called before each
  /// ADDMENU; may be called again after success.
  virtual uint32_t Initialize(const std::string& profile_path) = 0;
  /// As host::profile::WinQueryProgramTitles.
  virtual bool QueryProgramTitles(uint32_t anchor_block,
                                  host::profile::Handle parent, uint8_t* buffer,
                                  uint32_t length, uint32_t* count) = 0;
  /// As host::profile::WinAddProgram.
  virtual host::profile::Handle AddProgram(
      uint32_t anchor_block, const host::profile::ProgramRecord& record,
      host::profile::Handle group) = 0;
  /// As host::profile::WinReserveHandle; 0 when handles cannot be taken
  /// beforehand (AddProgram is used then).
  virtual host::profile::Handle ReserveHandle(uint32_t anchor_block) {
    (void)anchor_block;
    return 0;
  }
  /// As host::profile::WinAddReservedProgram.
  virtual host::profile::Handle AddReservedProgram(
      uint32_t anchor_block, const host::profile::ProgramRecord& record,
      host::profile::Handle group, host::profile::Handle reserved) {
    (void)anchor_block, (void)record, (void)group, (void)reserved;
    return 0;
  }
};

/// Makes ADDMENU use calls; null puts the shared program list back.
void SetProgramListCalls(ProgramListCalls* calls);

}  // namespace install::desktop
