// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's drives with every change recorded: a layer over the
// drives that passes each call on and writes what the changing ones did to
// the manifest of the run, so that the run can be undone later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/drives/drives.h"
#include "install/record/digest.h"
#include "install/record/made_files.h"
#include "install/record/manifest.h"
#include "install/record/value.h"

namespace install::record {

class HashQueue;

/// Drives that record their changes. Each change is recorded just before it
/// is made, and followed by a "failed" record when the call fails:
/// "mkdir", "create", "replace" (a file truncated by Create, or a file moved
/// over another by Replace), "delete", "rename" (with the digest of what
/// moves) and "attributes" (old and new value, for files the run did not
/// make), with DOS and host paths. Before the run first changes a name
/// in a directory it did not make, that directory's date is recorded
/// ("dir_date", with its "old_mtime"), once a run: a host directory takes a
/// new date with every name made, removed or renamed in it.
/// A file opened by Create is recorded when it is created and completed by a
/// "written" record (digest and size of what it holds) once it is closed
/// (files on host media are hashed on a thread of their own, and recorded
/// before the next change to the same file and by FlushHashes; completions
/// are written together with the next change or by FlushHashes, which the
/// installer calls at the end of every command), so a run that is killed
/// leaves a manifest of what it did up to then. A file
/// about to be replaced or deleted has its old contents, date and
/// attributes kept in the manifest's directory first (a second name of it
/// where it loses its name anyway, else a copy); when they cannot be kept,
/// nothing is changed: OnOldNotKept's stop is called, and the call fails
/// with kNoSpace. A Replace of a text
/// file records its line edits. Files the run itself made and then moved
/// over another or deleted (temporary files) are marked so that undoing
/// skips them silently. The calls return what the wrapped drives return.
class RecordingDrives : public host::drives::Drives {
 public:
  /// How many of the files it made last a run knows as its own (a few MiB).
  static constexpr size_t kMaxMade = size_t{1} << 15;

  /// Every this many bytes of a file being written, a "progress" line.
  static constexpr int64_t kProgressStep = int64_t{64} << 20;

  /// Both must outlive this object. The run's files are known as its own
  /// while they are among the last max_made it made (see kMaxMade); a file
  /// being written gets a progress line every progress_step bytes.
  RecordingDrives(host::drives::Drives* drives, ManifestWriter* writer,
                  size_t max_made = kMaxMade,
                  int64_t progress_step = kProgressStep);
  ~RecordingDrives() override;

  // Reading and the drive state: passed on.
  host::Error OpenRead(const std::string& path,
                       std::unique_ptr<host::drives::File>* file) override;
  host::Error OpenReadWrite(const std::string& path,
                            std::unique_ptr<host::drives::File>* file) override;
  host::Error Stat(const std::string& path,
                   host::drives::FileStatus* status) override;
  host::Error List(const std::string& directory,
                   std::vector<host::drives::DirEntry>* entries) override;
  host::Error SetModTime(const std::string& path, int64_t mtime) override;
  bool IsMapped(int drive) const override;
  int CurrentDrive() const override;
  bool SelectDrive(int drive) override;
  bool CurrentDirectory(int drive, std::string* path) const override;
  bool ChangeDirectory(const std::string& path) override;
  bool VolumeLabel(int drive, std::string* label) override;
  bool FreeSpace(int drive, host::drives::Allocation* allocation) override;
  void DiskPromptAnswered(int drive, const std::string& disk_name,
                          const std::string& expected_label) override;
  bool HostPath(const std::string& path, std::string* host_path) override;
  bool AbsolutePath(const std::string& path, std::string* absolute) override;
  bool Locate(const std::string& path,
              host::drives::Location* location) override;

  // Changes: passed on and recorded.
  host::Error Create(const std::string& path, bool exclusive,
                     std::unique_ptr<host::drives::File>* file) override;
  host::Error CreateToHold(const std::string& path, bool exclusive,
                           int64_t size, std::span<const uint8_t> contents,
                           std::unique_ptr<host::drives::File>* file) override;
  host::Error SetAttributes(const std::string& path,
                            uint8_t attributes) override;
  host::Error Remove(const std::string& path) override;
  host::Error Rename(const std::string& from, const std::string& to) override;
  host::Error Replace(const std::string& from, const std::string& to) override;
  host::Error MakeDirectory(const std::string& path) override;

  /// Called by a recorded file when it is closed: records the "written"
  /// completion of change `change`.
  void Written(int64_t change, const FilePlace& where,
               const std::string& digest, int64_t size);
  /// Called by a recorded file as it is written: its first `bytes` bytes
  /// have the digest `digest` (a "progress" line of change `change`).
  void Progress(int64_t change, const FilePlace& where, int64_t bytes,
                const std::string& digest);
  /// Called by a recorded host file when it is closed with bytes not yet
  /// hashed: `hash` holds those before `from`, the rest is read from `file`
  /// (still open) on the hashing thread, and its completion recorded once
  /// that is done, before the next change to the same file.
  void HashLater(int64_t change, FilePlace where,
                 std::unique_ptr<host::drives::File> file,
                 std::unique_ptr<Digest> hash, int64_t from, int64_t size);
  /// Waits for every file still being hashed and records it. Called before
  /// the manifest is finished and before programs may look at the files.
  void FlushHashes();
  void FinishPending() override { FlushHashes(); }
  /// Called with the file's DOS path when the old contents of a file about
  /// to be replaced or deleted cannot be kept (a full state directory), in
  /// place of failing that call with kNoSpace: nothing is changed or
  /// recorded before. The installer ends its run there; when `stop`
  /// returns, the call fails as without it.
  void OnOldNotKept(std::function<void(const std::string& dos)> stop) {
    not_kept_ = std::move(stop);
  }

 private:
  // Where a DOS path leads (its absolute form) and, from the same lookup,
  // whether it exists and its status then.
  struct Place : FilePlace {
    bool exists = false;
    host::drives::FileStatus status;
  };
  bool Locate(const std::string& path, Place* place);
  // CreateToHold once path is located at place; again: after a file
  // appeared there since its first lookup.
  host::Error CreateAt(const std::string& path, Place place, bool exclusive,
                       int64_t size, std::span<const uint8_t> contents,
                       std::unique_ptr<host::drives::File>* file, bool again);
  // The IdOf of the key of a DOS path (its upper case).
  TextId KeyId(std::string_view dos);
  // The line of a change to place (its texts viewed, not copied).
  static Line Change(const char* op, const FilePlace& place);
  // The "written" record of change `change`.
  static Line Completion(int64_t change, const FilePlace& where,
                         const std::string& digest, int64_t size);
  int64_t Record(Line change);
  int64_t Record(Json change);
  // Records that change `change` did not happen; returns error.
  [[nodiscard]] host::Error Failed(int64_t change, host::Error error);
  // The failure of a change whose old contents could not be kept.
  [[nodiscard]] host::Error NotKept(const Place& place);
  // What DescribeOld found of a file's old state: the change views its
  // texts, which must outlive it.
  struct OldFile {
    std::string digest, saved;
    bool hashed = false;
    int64_t size = 0;
  };
  // Adds the old state of an existing file to a "replace" or "delete"
  // change, its old contents kept in the record (a second name of the file
  // with may_link). False when they could not be kept: the change is then
  // not to be made.
  [[nodiscard]] bool DescribeOld(const std::string& path, const Place& place,
                                 bool may_link, OldFile* old, Line* change,
                                 std::string* old_text);

  // Before a change to a name in the directory that holds place: that
  // directory's date, the first time in the run (see directories_).
  void NoteDirectory(const Place& place);

  // Records the completions of the files hashed since the last call (with
  // wait, of every file queued).
  void Collect(bool wait);
  // Before a change to the file known by id: its hash, if still pending.
  void SettleFile(const TextId& id);

  host::drives::Drives* drives_;
  ManifestWriter* writer_;
  std::unique_ptr<HashQueue> hashes_;  // started with the first file queued
  // The files queued, by the IdOf of their keys, and how often each is.
  std::unordered_map<TextId, int, TextIdHash> pending_;
  std::string upper_;  // KeyId's room
  int64_t progress_step_;
  // Files the run created, and attributes before the run's own, by the
  // IdOf of their keys: a few dozen bytes a file, however long its path.
  //
  // The run's files are known as such while they are among the last
  // kMaxMade it made, which bounds the record's memory whatever the number
  // of files: one made earlier and touched again is taken for a file that
  // was there before, so its contents are saved before the change, and
  // undoing still gives back what was there before the run.
  MadeFiles made_;
  std::unordered_map<TextId, uint8_t, TextIdHash> first_attributes_;
  std::function<void(const std::string&)> not_kept_;
  // Directories whose date is recorded or that the run made, by the IdOf of
  // their keys: one set lookup a change.
  std::unordered_set<TextId, TextIdHash> directories_;
};

}  // namespace install::record
