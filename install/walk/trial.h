// SPDX-License-Identifier: GPL-3.0-or-later
// A trial installation for the authoring tools: the installer's own
// interpreter runs the product unattended (every package or those chosen,
// every menu item, every default) on drives that write to nothing but one
// drive C: folder, starts no program, and keeps a private program list; what
// it wrote, what it left out and what it changed beyond files are told
// afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/drives/drive_table.h"
#include "install/record/line_diff.h"
#include "install/runtime/context.h"

namespace install::walk {

enum class FileKind { kPlain, kCompressed, kAssembled };

/// "plain", "compressed" or "assembled".
const char* KindName(FileKind kind);

/// One file the installation leaves on drive C:.
struct TrialFile {
  std::string package;  ///< PACKAGE while it was written.
  std::string label;    ///< Volume label of its disk ("+" joined: pieces).
  std::string source;   ///< DOS path on that disk ("+" joined: pieces).
  std::string target;   ///< DOS path it is installed at.
  int64_t size = 0;     ///< Bytes at the end of the run.
  int64_t mtime = 0;    ///< Last-write time at the end of the run.
  FileKind kind = FileKind::kPlain;
};

/// Something an installation misses, or that ends it.
struct TrialProblem {
  bool error = true;  ///< False for what only deserves a warning.
  std::string disk;   ///< The disk asked for last ("" before any COPY).
  std::string label;  ///< Its label.
  std::string text;   ///< Names the path.
  /// The disk record, for the control-file line it came from; none when
  /// the problem is no disk's.
  const script::SourceDisk* record = nullptr;
};

/// A line of a system file the installation adds or removes.
struct SystemLine {
  std::string file;  ///< DOS path: C:\CONFIG.SYS, C:\WINDOWS\WIN.INI...
  bool added = true;
  std::string text;
};

/// The line edits of one system file, as the record of an installation
/// keeps them.
struct SystemEdits {
  std::string file;  ///< DOS path.
  std::vector<record::LineEdit> edits;
};

/// A program-list group or entry the installation makes.
struct ProgramItem {
  std::string group;
  std::string title;       ///< Empty for the group itself.
  std::string executable;  ///< The entry's program.
};

struct TrialOptions {
  /// Packages by name, as --package takes them; empty: every package the
  /// main menu offers that does not run EXIT.
  std::vector<std::string> packages;
  /// The host folder of drive C:; "" for a private one that is removed
  /// afterwards. It must not be a symbolic link.
  std::string drive_c;
  /// Media of the start drive.
  int start_media = 1;
  /// Called as each file is begun, with the files begun and the bytes of
  /// those finished so far.
  std::function<void(int64_t files, int64_t bytes)> progress;
};

struct TrialResult {
  int exit_code = 0;             ///< What the installer would end with.
  std::vector<TrialFile> files;  ///< In the order they were first written.
  std::vector<TrialProblem> problems;
  std::vector<SystemLine> lines;  ///< The edits' lines, one by one.
  std::vector<SystemEdits> edits;
  std::vector<ProgramItem> programs;
  /// The names COPY listed on each disk, in every directory it walked.
  std::map<const script::SourceDisk*, std::vector<std::string>> names;
  /// Programs SPAWN would start: their DOS paths and what they map to.
  std::vector<std::pair<std::string, std::string>> started;
};

/// Runs the product read into context.state.script, whose media are mapped
/// in `drives` (drive C: must not be). C: starts with empty CONFIG.SYS,
/// AUTOEXEC.BAT and WIN.INI in WINDIR's directory, the scratch copies the
/// system-file commands edit. False with *err for options the product does
/// not know (a package name) or a drive C: that cannot be used.
bool RunTrial(Context& context, host::drives::DriveTable& drives,
              const TrialOptions& options, TrialResult* result,
              std::string* err);

}  // namespace install::walk
