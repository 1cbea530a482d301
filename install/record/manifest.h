// SPDX-License-Identifier: GPL-3.0-or-later
// The record of one installation: a JSON file written change by change as
// the installation makes them, so that a run that is killed leaves the
// record of what it did up to then; and reading it back.
//
// Layout: one directory per run under the installs directory, named by the
// time it started ("20261221-120000", then "-2", "-3" ... when that is
// taken; made under a hidden name and renamed once its manifest has its
// head), holding manifest.json and saved/N, the old contents of files the
// run replaced. manifest.json is one JSON object whose "changes" array gets
// one line per change; the object is closed when the run ends. Reading it:
// manifest_reader.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/drives/file_system.h"
#include "install/record/digest.h"
#include "install/record/line.h"
#include "install/record/value.h"

namespace install::record {

/// The value of "format" in every manifest.
inline constexpr char kManifestFormat[] = "ctlinstall-manifest";
/// The manifest layout version this program writes. Version 2 names its
/// digest in the head ("digest": "xxh3-128") and records digests as
/// "digest" and "old_digest"; version 1 held SHA-256 digests as "sha256"
/// and "old_sha256", and is still read.
inline constexpr int kManifestVersion = 2;

/// Writes the manifest and the readable log of one run. Nothing is created
/// until the first change is recorded.
class ManifestWriter {
 public:
  /// `files` reaches host paths; `installs` is the directory the run's
  /// directory goes into (created when missing); `head` holds what the
  /// manifest says about the run (product, drives, store) besides its
  /// changes; `log_path` names the log file, "" for none.
  ManifestWriter(host::drives::FileSystem* files, std::string installs,
                 Json head, std::string log_path);
  ~ManifestWriter();

  /// Records one change (an object with "op" and its fields); the time is
  /// added. Returns false when the record could not be written; the first
  /// such failure is kept in error().
  [[nodiscard]] bool Record(Json change);
  /// The same for a change held as its members, which is written straight
  /// from them (the same bytes as its JSON value would give). A line that
  /// lost a member for want of room is not written.
  [[nodiscard]] bool Record(Line change);
  /// Records a completion of a change already recorded (its index is the
  /// next one, as with Record), kept in memory and written with the next
  /// change or by Flush: a run killed before then loses it, never a change.
  [[nodiscard]] bool RecordLater(Line completion);
  /// Writes the completions RecordLater keeps.
  [[nodiscard]] bool Flush();

  /// Keeps the current contents of a host file in the run's directory,
  /// before the run replaces or deletes them: with may_link (the file is
  /// about to lose its name, never to be written) as a second name of the
  /// file where both lie on one file system, else as a copy. Returns the
  /// name to record ("saved/3"), or "" when it could not be kept (nothing of
  /// a partial copy is left then).
  [[nodiscard]] std::string SaveCopy(const std::string& host_path,
                                     bool may_link = false);
  /// The same for a file open for reading from its start (a file on a disk
  /// image, which has no host path): always a copy.
  [[nodiscard]] std::string SaveCopyOf(host::drives::File& in);

  /// Closes the manifest with the run's exit code. Does nothing when no
  /// change was recorded.
  void Finish(int exit_code);

  /// The number of changes recorded so far: the index the next change gets
  /// in the manifest's "changes" array.
  int64_t changes() const { return changes_; }
  /// True once the manifest exists.
  bool started() const { return manifest_ != nullptr; }
  /// The manifest's host path ("" before the first change).
  const std::string& path() const { return path_; }
  /// The first failure to write the record or the log, "" when none.
  const std::string& error() const { return error_; }

 private:
  bool Start();
  // The name and host path of the next saved copy; false when the run's
  // directory cannot take it.
  bool NextSaved(std::string* name, std::string* target);
  // Copies `in` to target; the name, or "" (and no file) when it failed.
  std::string CopyInto(host::drives::File& in, const std::string& name,
                       const std::string& target);
  // Writes the held completions and then change (a line's text, or a Line)
  // in one write.
  template <typename Change>
  bool WriteWithHeld(const Change& change);
  // Before a line is written: false when it cannot be (after the closing
  // part, a line that lost a member, no manifest); logs it otherwise.
  bool Ready(const Line& change);
  // Appends the next line of the changes array to out.
  void AppendLine(const std::string& text, std::string* out);
  void AppendLine(const Line& change, std::string* out);
  // The time text of the current second, made once a second.
  const std::string& Now();
  bool Append(const std::string& text);
  void Log(const Json& change);

  host::drives::FileSystem* files_;
  std::string installs_, directory_, path_, log_path_, error_;
  // lines_: the buffer of each write; held_: the lines of RecordLater not
  // yet written.
  std::string time_text_, lines_, held_;
  int64_t time_seconds_ = 0;
  LineWriter line_writer_;
  Json head_;
  std::unique_ptr<host::drives::File> manifest_, log_;
  int64_t changes_ = 0, saved_ = 0;
  bool failed_ = false, finished_ = false;
};

}  // namespace install::record
