// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing an installation from its manifest: every recorded change taken
// back in reverse order where it still stands as the installation left it,
// everything changed since left alone and listed, and nothing outside the
// record's own drives, directory and program list ever touched.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/drive_table.h"
#include "host/drives/file_system.h"
#include "host/profile/program_list.h"
#include "install/record/manifest_reader.h"
#include "install/record/value.h"

namespace install::record {

/// What undoing one change came to.
enum class UndoOutcome {
  kDone,     ///< Taken back.
  kAlready,  ///< Nothing left to take back: it is as before the run.
  kSkipped,  ///< Changed since, or cannot be taken back: left alone.
  kRefused,  ///< The record names a place outside what it may touch.
  kNote,     ///< Nothing to take back (a program that was started).
};

/// One line of the report.
struct UndoStep {
  UndoOutcome outcome;
  std::string text;  ///< "removed C:\SAMPOFF\README.TXT (/home/...)", ...
};

/// What the undoing needs of the host.
struct UndoHost {
  /// The drives of the record mapped again as its head says
  /// (MapRecordedDrives): every file and directory is reached through them
  /// by the change's DOS path.
  host::drives::Drives* drives = nullptr;
  /// Host paths: the record's own directory and the program-list store.
  host::drives::FileSystem* files = nullptr;
  /// Removes an empty host directory; kNotEmpty when it holds entries.
  std::function<host::Error(const std::string&)> remove_directory;
  /// Opens the record's program-list store (a host file that exists) for
  /// changing it; null with *err when it cannot. Left empty, program-list
  /// changes are skipped and the store is never touched.
  std::function<std::unique_ptr<host::profile::ProgramList>(
      const std::string& path, std::string* err)>
      open_store;
  /// Letters ("A:") the record names whose drives cannot be opened now:
  /// their changes are skipped, not refused.
  std::vector<std::string> unmapped;
  /// Maps the record's drives again, on their own, for the thread that reads
  /// the files the run made ahead of the undoing (only host directories need
  /// be mapped: a file elsewhere is read as it is undone). Left empty, every
  /// file is read as it is undone.
  std::function<std::unique_ptr<host::drives::Drives>()> reading_drives;
  /// True when another record names a program-list handle as its own, so
  /// that what a command cut short here made is told from what later runs
  /// made. Left empty, no other record is asked.
  std::function<bool(uint32_t handle)> recorded_elsewhere;
  /// Called once the manifest has been read through and found whole, before
  /// anything is undone (the manifest's complete() then says whether the run
  /// closed its record). May be left empty.
  std::function<void()> read_through;
};

/// Each line of a report as it is made.
using UndoReport = std::function<void(const UndoStep&)>;

/// Maps the drives a manifest's head names ("drives": letter and sources)
/// into *drives, as the installer mapped them: a directory that is a
/// drive's only source and is missing now is mapped as the installer maps
/// it, made again only when something is written to it. Drives whose
/// sources cannot be opened are left unmapped (their changes are skipped);
/// their letters are added to *unmapped.
void MapRecordedDrives(const Json& head, host::drives::DriveTable* drives,
                       std::vector<std::string>* unmapped);

/// The host path of a change's saved copy ("saved": "saved/N") in the
/// record's directory; false when the name is anything else, which could
/// lead outside the record's saved copies.
bool SavedCopyPath(const std::string& directory, const Json& change,
                   std::string* path);

/// Reads a manifest's changes through once, then gives each as undoing and
/// verifying see it, in the order made: changes that failed
/// left out, each "written" completion merged into the change it completes
/// ("digest", "size"), temporary files of the run marked ("temporary") and
/// their deletion left out, each replaced file's state before the run added
/// ("before_run_digest"). False when the manifest is damaged.
bool ForEachChange(ManifestReader* manifest,
                   const std::function<void(const Json&)>& each);

/// Undoes a manifest in manifest_directory as ctlinstall --uninstall does:
/// its drives mapped again (MapRecordedDrives), host paths through `files`,
/// empty directories removed with remove_directory, the program list opened on
/// the host, the records of other runs asked through recorded_elsewhere and
/// read_through called as UndoHost says (either may be empty). Returns what
/// Uninstall returns.
bool UninstallRecord(
    host::drives::FileSystem* files,
    const std::function<host::Error(const std::string&)>& remove_directory,
    ManifestReader* manifest, const std::string& manifest_directory,
    bool dry_run, const UndoReport& report,
    std::function<bool(uint32_t handle)> recorded_elsewhere = nullptr,
    std::function<void()> read_through = nullptr);

/// Undoes the changes of a manifest, last first, and reports each line as it
/// is made; the manifest is read through once before anything is changed.
/// With dry_run nothing at all is changed, and the report holds exactly the
/// lines the real run would give. Returns true when nothing was skipped or
/// refused; false too when the manifest is damaged, with manifest->error()
/// saying where (then nothing was changed).
///
/// Every place is the change's DOS path through host.drives; a change whose
/// recorded host path is not where that DOS path leads, whose saved copy
/// is named outside the record's saved/ directory, or whose program list is
/// not the record's, is refused and not touched. No symbolic link below a
/// drive's root is followed. Files the run created are removed when they
/// still hold what it wrote; files it replaced, deleted or renamed over get
/// their saved contents, date and attributes back when the place still
/// holds what it left; system files it edited get each edited run of lines
/// back where those lines still read as it left them; renamed files their
/// old name; attributes their old value; directories it created are
/// removed when empty; program entries and groups it added are removed;
/// last, directories that were there get their recorded dates back unless
/// changed since the run ended or holding something skipped or refused.
/// Undoing is idempotent: what already reads as before the run counts as
/// done.
bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               const UndoReport& report);
/// The same, the report's lines collected.
bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               std::vector<UndoStep>* report);

}  // namespace install::record
