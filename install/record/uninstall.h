// Undoing an installation from its manifest: every recorded change taken
// back in reverse order where it still stands as the installation left it,
// everything changed since left alone and listed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/drives/file_system.h"
#include "host/profile/program_list.h"
#include "install/record/manifest_reader.h"
#include "install/record/value.h"

namespace install::record {

/// What undoing one change came to.
enum class UndoOutcome {
  kDone,     ///< Taken back (or, with dry_run, would be).
  kAlready,  ///< Nothing left to take back: it is as before the run.
  kSkipped,  ///< Changed since, or cannot be taken back: left alone.
  kNote,     ///< Nothing to take back (a program that was started).
};

/// One line of the report.
struct UndoStep {
  UndoOutcome outcome;
  std::string text;  ///< "removed C:\SAMPOFF\README.TXT", "skipped ... (why)"
};

/// What the undoing needs of the host.
struct UndoHost {
  host::drives::FileSystem* files = nullptr;  ///< Host paths.
  /// Removes an empty host directory; kNotEmpty when it holds entries.
  std::function<host::Error(const std::string&)> remove_directory;
  /// The program list the run added to; null when it cannot be opened (its
  /// changes are then skipped).
  host::profile::ProgramList* programs = nullptr;
};

/// Undoes the changes of a manifest, last first, and reports each; the
/// manifest is opened and read through once before anything is changed.
/// With dry_run nothing is changed and the report says what would be done.
/// Returns true when nothing was skipped; false too when the manifest is
/// damaged, with manifest->error() saying where (then nothing was changed
/// unless the file changed under the undoing).
///
/// Files the run created are removed when they still hold what it wrote;
/// files it replaced get their saved contents (and date and attributes)
/// back when they still hold what it wrote; system files it edited get
/// each edited run of lines back where those lines still read as it left
/// them; renamed files their old name; directories it created are removed
/// when empty; program entries and groups it added are removed. Files it
/// deleted are not brought back (their contents were never kept) and are
/// listed, unless the run had created them itself. Undoing is idempotent:
/// what already reads as before the run counts as done.
/// Each line of the report as it is made.
using UndoReport = std::function<void(const UndoStep&)>;

bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               const UndoReport& report);
/// The same, the report's lines collected.
bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               std::vector<UndoStep>* report);

}  // namespace install::record
