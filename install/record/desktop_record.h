// SPDX-License-Identifier: GPL-3.0-or-later
// The record of what an installation adds to the program list and of the
// programs it starts: the list is read before and after each command that
// may change it, and what is new is written to the manifest.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/profile/program_list.h"
#include "install/record/manifest.h"
#include "install/runtime/context.h"

namespace install::record {

/// A program entry's row as the record keeps it ("title", "executable",
/// "parameters", "startup_directory", "category"), and back.
Json ProgramRow(const host::profile::Program& program);
host::profile::Program ProgramFromRow(const Json& row);

/// A DesktopWatch that records "group" (a group the run created: group,
/// handle), "program" (an entry it added: group, title, handle),
/// "program_changed" (an entry whose row it changed: handle, group, the old
/// and the new row), "program_removed" (an entry it removed: group, the old
/// row) and "start" (program, host) changes. What a started program did to
/// the list counts as the run's own. An entry ADDMENU adds is recorded
/// before it is made, with the handle taken for it beforehand, and followed by
/// "failed" when it was not made; what else a command changed is found when
/// it ends. Each command is framed by "programs" and "programs_done". A store
/// that cannot be opened records nothing.
class DesktopRecord : public DesktopWatch {
 public:
  /// `store`: the program-list store the installer uses.
  DesktopRecord(std::string store, ManifestWriter* writer);
  ~DesktopRecord() override;

  void BeforeProgramListChange() override;
  void AfterProgramListChange() override;
  void ProgramStarted(const std::string& dos_path,
                      const std::string& host_program) override;
  void AddingProgram(uint32_t entry, uint32_t group,
                     const std::string& group_title,
                     const std::string& title) override;
  void ProgramAdded(uint32_t entry, bool added) override;

 private:
  // Every group and entry by handle: its title and, for an entry, the
  // handle of its group (0 for a group).
  struct Item {
    std::string title;
    host::profile::Handle group = 0;
    host::profile::Program program;  // an entry's row
  };
  using Snapshot = std::map<host::profile::Handle, Item>;
  // The list now.
  bool Take(Snapshot* snapshot);

  std::string store_;
  ManifestWriter* writer_;
  Snapshot before_;
  bool watching_ = false;
  bool store_existed_ = true;
  int64_t watch_change_ = -1;  // the "programs" change of the command
  // Entries of the command recorded before they were made: handle to the
  // index of their "program" change.
  std::map<host::profile::Handle, int64_t> announced_;
};

}  // namespace install::record
