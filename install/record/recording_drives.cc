// SPDX-License-Identifier: GPL-3.0-or-later
// Recording drives: each change written to the manifest before it is made
// (and marked failed when it fails), so that a run killed at any moment has
// recorded everything it changed; files opened by Create are RecordedFiles,
// which complete their record when closed.
#include "install/record/recording_drives.h"

#include <utility>

#include "host/text/ascii.h"
#include "install/record/file_hash.h"
#include "install/record/hash_queue.h"
#include "install/record/line_diff.h"
#include "install/record/recorded_file.h"

namespace install::record {

namespace d = host::drives;

RecordingDrives::RecordingDrives(d::Drives* drives, ManifestWriter* writer,
                                 size_t max_made, int64_t progress_step)
    : drives_(drives),
      writer_(writer),
      progress_step_(progress_step),
      made_(max_made) {}

RecordingDrives::~RecordingDrives() { FlushHashes(); }

void RecordingDrives::HashLater(int64_t change, FilePlace where,
                                std::unique_ptr<d::File> file,
                                std::unique_ptr<Digest> hash, int64_t from,
                                int64_t size) {
  ++pending_[where.id];
  HashQueue::Job job;
  job.change = change;
  job.where = std::move(where);
  job.size = size;
  job.from = from;
  job.hash = std::move(hash);
  job.file = std::move(file);
  if (!hashes_) hashes_ = std::make_unique<HashQueue>();
  hashes_->Add(std::move(job));
}

void RecordingDrives::Collect(bool wait) {
  if (!hashes_) return;
  for (HashQueue::Job& job : hashes_->Done(wait)) {
    auto pending = pending_.find(job.where.id);
    if (pending != pending_.end() && --pending->second == 0)
      pending_.erase(pending);
    // A file that cannot be read back stays without its completion, which
    // undoing treats as a file whose writing never ended.
    if (!job.digest.empty())
      (void)writer_->RecordLater(Completion(job.change, job.where, job.digest,
                                            job.size));  // as in Record
  }
}

void RecordingDrives::FlushHashes() {
  Collect(true);
  (void)writer_->Flush();  // as in Record
}

void RecordingDrives::SettleFile(const TextId& id) {
  Collect(false);
  if (pending_.count(id)) Collect(true);
}

host::Error RecordingDrives::OpenRead(const std::string& path,
                                      std::unique_ptr<d::File>* file) {
  return drives_->OpenRead(path, file);
}
// Nothing in the installer rewrites a file in place; such a change would
// have to be recorded here like Create's.
host::Error RecordingDrives::OpenReadWrite(const std::string& path,
                                           std::unique_ptr<d::File>* file) {
  return drives_->OpenReadWrite(path, file);
}
host::Error RecordingDrives::Stat(const std::string& path,
                                  d::FileStatus* status) {
  return drives_->Stat(path, status);
}
host::Error RecordingDrives::List(const std::string& directory,
                                  std::vector<d::DirEntry>* entries) {
  return drives_->List(directory, entries);
}
host::Error RecordingDrives::SetModTime(const std::string& path,
                                        int64_t mtime) {
  return drives_->SetModTime(path, mtime);
}
bool RecordingDrives::IsMapped(int drive) const {
  return drives_->IsMapped(drive);
}
int RecordingDrives::CurrentDrive() const { return drives_->CurrentDrive(); }
bool RecordingDrives::SelectDrive(int drive) {
  return drives_->SelectDrive(drive);
}
bool RecordingDrives::CurrentDirectory(int drive, std::string* path) const {
  return drives_->CurrentDirectory(drive, path);
}
bool RecordingDrives::ChangeDirectory(const std::string& path) {
  return drives_->ChangeDirectory(path);
}
bool RecordingDrives::VolumeLabel(int drive, std::string* label) {
  return drives_->VolumeLabel(drive, label);
}
bool RecordingDrives::FreeSpace(int drive, d::Allocation* allocation) {
  return drives_->FreeSpace(drive, allocation);
}
void RecordingDrives::DiskPromptAnswered(int drive,
                                         const std::string& disk_name,
                                         const std::string& expected_label) {
  drives_->DiskPromptAnswered(drive, disk_name, expected_label);
}
bool RecordingDrives::HostPath(const std::string& path,
                               std::string* host_path) {
  return drives_->HostPath(path, host_path);
}
bool RecordingDrives::AbsolutePath(const std::string& path,
                                   std::string* absolute) {
  return drives_->AbsolutePath(path, absolute);
}

bool RecordingDrives::Locate(const std::string& path, d::Location* location) {
  return drives_->Locate(path, location);
}

bool RecordingDrives::Locate(const std::string& path, Place* place) {
  d::Location location;
  if (!drives_->Locate(path, &location)) return false;
  place->dos = std::move(location.dos);
  place->id = KeyId(place->dos);
  place->host = std::move(location.host);
  place->exists = location.error.ok();
  place->status = location.status;
  return true;
}

TextId RecordingDrives::KeyId(std::string_view dos) {
  upper_.assign(dos);
  for (char& c : upper_) c = host::text::AsciiUpper(c);
  return IdOf(upper_);
}

Line RecordingDrives::Change(const char* op, const FilePlace& place) {
  Line change(op);
  change.Set("dos", place.dos);
  if (!place.host.empty()) change.Set("host", place.host);
  return change;
}

void RecordingDrives::NoteDirectory(const Place& place) {
  const size_t slash = place.dos.find_last_of('\\');
  if (slash == std::string::npos || slash + 1 == place.dos.size()) return;
  const size_t end = slash == 2 ? 3 : slash;  // "C:\" for "C:\A"
  if (!directories_.insert(KeyId(std::string_view(place.dos).substr(0, end)))
           .second)
    return;
  d::Location at;
  // A drive directory not made yet reads as an empty root without a date,
  // as does the root of a disk image: neither has a date to give back.
  if (!drives_->Locate(place.dos.substr(0, end), &at) || !at.error.ok() ||
      !at.status.directory || (at.status.inode == 0 && at.status.mtime == 0))
    return;
  FilePlace directory;
  directory.dos = std::move(at.dos);
  directory.host = std::move(at.host);
  Line change = Change("dir_date", directory);
  change.Set("old_mtime", at.status.mtime);
  (void)Record(std::move(change));
}

int64_t RecordingDrives::Record(Line change) {
  int64_t index = writer_->changes();
  (void)writer_->Record(std::move(change));  // as below
  return index;
}

int64_t RecordingDrives::Record(Json change) {
  int64_t index = writer_->changes();
  // A record that cannot be written never stops the run: the writer keeps
  // the first failure, which the installer reports at its end.
  (void)writer_->Record(std::move(change));
  return index;
}

host::Error RecordingDrives::Failed(int64_t change, host::Error error) {
  Line failed("failed");
  failed.Set("change", change);
  (void)writer_->Record(std::move(failed));  // as in Record
  return error;
}

bool RecordingDrives::DescribeOld(const std::string& path, const Place& place,
                                  bool may_link, OldFile* old, Line* change,
                                  std::string* old_text) {
  bool whole = false;
  old->hashed =
      HashFile(drives_, path, &old->digest, &old->size, old_text, &whole);
  if (old->hashed) {
    change->Set("old_digest", old->digest);
    change->Set("old_size", old->size);
  }
  if (!whole && old_text) old_text->clear();
  change->Set("old_mtime", place.status.mtime);
  auto first = first_attributes_.find(place.id);
  uint8_t attributes = first != first_attributes_.end()
                           ? first->second
                           : place.status.attributes;
  change->Set("old_attributes",
              static_cast<int64_t>(attributes & ~d::kDirectory));
  // A file on a disk image has no host path: its bytes are copied.
  std::unique_ptr<d::File> in;
  if (!place.host.empty())
    old->saved = writer_->SaveCopy(place.host, may_link);
  else if (drives_->OpenRead(path, &in).ok())
    old->saved = writer_->SaveCopyOf(*in);
  if (!old->saved.empty()) change->Set("saved", old->saved);
  // Without a record at all there is nothing to keep consistent; with one,
  // a change whose old contents are not kept is not made.
  return !old->saved.empty() || !writer_->started();
}

host::Error RecordingDrives::NotKept(const Place& place) {
  if (not_kept_) not_kept_(place.dos);
  return host::Error::kNoSpace;
}

host::Error RecordingDrives::Create(const std::string& path, bool exclusive,
                                    std::unique_ptr<d::File>* file) {
  return CreateToHold(path, exclusive, -1, {}, file);
}

host::Error RecordingDrives::CreateToHold(const std::string& path,
                                          bool exclusive, int64_t size,
                                          std::span<const uint8_t> contents,
                                          std::unique_ptr<d::File>* file) {
  Place place;
  if (!Locate(path, &place))
    return drives_->CreateToHold(path, exclusive, size, contents, file);
  return CreateAt(path, std::move(place), exclusive, size, contents, file,
                  /*again=*/false);
}

host::Error RecordingDrives::CreateAt(const std::string& path, Place place,
                                      bool exclusive, int64_t size,
                                      std::span<const uint8_t> contents,
                                      std::unique_ptr<d::File>* file,
                                      bool again) {
  SettleFile(place.id);
  // A file that was there before the run is replaced: its old contents are
  // saved before Create truncates them. A file the run made itself is
  // simply created again.
  bool replaces = !exclusive && !made_.Contains(place.id) && place.exists &&
                  !place.status.directory;
  Line change = Change(replaces ? "replace" : "create", place);
  OldFile old;
  if (replaces &&
      !DescribeOld(path, place, /*may_link=*/false, &old, &change, nullptr))
    return NotKept(place);
  // What the file will hold once written, when the caller knows it: undoing
  // a run killed while writing it removes no file larger than that.
  if (size >= 0) change.Set("will_hold", size);
  // With all of its bytes in hand, their digest too: such a file proves
  // itself the run's whole, or is not taken for it.
  std::string will_digest;
  if (size > 0 && contents.size() == static_cast<size_t>(size)) {
    will_digest = DigestHex(contents.data(), contents.size());
    change.Set("will_digest", will_digest);
  }
  NoteDirectory(place);
  int64_t index = Record(std::move(change));
  // A file recorded as made by the run must be new: one that another
  // program made at that name since the lookup would otherwise be emptied
  // unsaved, and undoing would then remove it.
  const bool must_be_new = !place.exists;
  if (host::Error e = drives_->CreateToHold(path, exclusive || must_be_new,
                                            size, contents, file)) {
    host::Error failed = Failed(index, e);
    Place found;
    if (e != host::Error::kExists || exclusive || !must_be_new || again ||
        !Locate(path, &found))
      return failed;
    // It is replaced as any file that was there before the run.
    return CreateAt(path, std::move(found), exclusive, size, contents, file,
                    /*again=*/true);
  }
  if (!replaces) made_.Remember(place.id, index);
  *file = std::make_unique<RecordedFile>(std::move(*file), this, index,
                                         FilePlace(std::move(place)),
                                         progress_step_);
  return host::Error::kNone;
}

Line RecordingDrives::Completion(int64_t change, const FilePlace& where,
                                 const std::string& digest, int64_t size) {
  Line done = Change("written", where);
  done.Set("change", change);
  done.Set("digest", digest);
  done.Set("size", size);
  return done;
}

void RecordingDrives::Progress(int64_t change, const FilePlace& where,
                               int64_t bytes, const std::string& digest) {
  Line line("progress");
  line.Set("change", change);
  line.Set("dos", where.dos);
  line.Set("bytes", bytes);
  line.Set("digest", digest);
  (void)Record(std::move(line));
}

void RecordingDrives::Written(int64_t change, const FilePlace& where,
                              const std::string& digest, int64_t size) {
  (void)writer_->RecordLater(
      Completion(change, where, digest, size));  // as in Record
}

host::Error RecordingDrives::SetAttributes(const std::string& path,
                                           uint8_t attributes) {
  Place place;
  if (!Locate(path, &place) || !place.exists)
    return drives_->SetAttributes(path, attributes);
  SettleFile(place.id);
  const d::FileStatus& status = place.status;
  const uint8_t old_value = status.attributes & ~d::kDirectory;
  // The run's own files go with their making; a value set again is no change.
  if (made_.Contains(place.id) || old_value == attributes)
    return drives_->SetAttributes(path, attributes);
  first_attributes_.emplace(place.id, status.attributes);
  Line change = Change("attributes", place);
  change.Set("old_attributes", static_cast<int64_t>(old_value));
  change.Set("attributes", static_cast<int64_t>(attributes));
  int64_t index = Record(std::move(change));
  if (host::Error e = drives_->SetAttributes(path, attributes))
    return Failed(index, e);
  return host::Error::kNone;
}

host::Error RecordingDrives::Remove(const std::string& path) {
  Place place;
  // Nothing there, nothing to give back: a delete that can only fail is not
  // recorded, so a run killed before its failure was recorded does not
  // leave a delete that undo cannot take back.
  if (!Locate(path, &place) || !place.exists) return drives_->Remove(path);
  SettleFile(place.id);
  Line change = Change("delete", place);
  OldFile old;
  const int64_t made = made_.Find(place.id);
  if (made >= 0) {
    // One of the run's own files (a temporary one): nothing to give back.
    change.Set("of_change", made);
  } else if (place.exists && !place.status.directory &&
             !DescribeOld(path, place, /*may_link=*/true, &old, &change,
                          nullptr)) {
    // The file is kept where it is rather than lost for good.
    return NotKept(place);
  }
  NoteDirectory(place);
  int64_t index = Record(std::move(change));
  if (host::Error e = drives_->Remove(path)) return Failed(index, e);
  made_.Forget(place.id);
  first_attributes_.erase(place.id);
  return host::Error::kNone;
}

host::Error RecordingDrives::Rename(const std::string& from,
                                    const std::string& to) {
  Place source, target;
  if (!Locate(from, &source) || !Locate(to, &target))
    return drives_->Rename(from, to);
  SettleFile(source.id);
  SettleFile(target.id);
  Line change("rename");
  change.Set("from", source.dos);
  change.Set("to", target.dos);
  if (!source.host.empty()) change.Set("from_host", source.host);
  if (!target.host.empty()) change.Set("to_host", target.host);
  // What moves, so that undoing knows the file again under either name.
  const int64_t made = made_.Find(source.id);
  std::string digest;
  int64_t size = 0;
  if (made >= 0) change.Set("of_change", made);
  if (!HashFile(drives_, from, &digest, &size)) digest.clear();
  if (!digest.empty()) change.Set("digest", digest);
  NoteDirectory(source);
  NoteDirectory(target);
  int64_t index = Record(std::move(change));
  if (host::Error e = drives_->Rename(from, to)) return Failed(index, e);
  if (made >= 0) {
    made_.Forget(source.id);
    made_.Remember(target.id, made);
  }
  return host::Error::kNone;
}

host::Error RecordingDrives::Replace(const std::string& from,
                                     const std::string& to) {
  Place source, target;
  if (!Locate(from, &source) || !Locate(to, &target))
    return drives_->Replace(from, to);
  SettleFile(source.id);
  SettleFile(target.id);
  // What moves in: its hash from its own record when the run wrote it.
  std::string sha, new_text;
  int64_t size = 0;
  bool new_whole = false;
  const int64_t made = made_.Find(source.id);
  HashFile(drives_, from, &sha, &size, &new_text, &new_whole);
  bool replaces =
      !made_.Contains(target.id) && target.exists && !target.status.directory;
  Line change = Change(replaces ? "replace" : "create", target);
  OldFile old;
  std::string old_text;
  // The old file loses its name in the move and is never written again: a
  // second name of it keeps it.
  if (replaces &&
      !DescribeOld(to, target, /*may_link=*/true, &old, &change, &old_text))
    return NotKept(target);
  if (!sha.empty()) {
    change.Set("digest", sha);
    change.Set("size", size);
  }
  change.Set("from", source.dos);
  if (made >= 0) change.Set("from_change", made);
  NoteDirectory(source);
  NoteDirectory(target);
  // A text file's line edits, an array, go in the change's JSON value.
  int64_t index = 0;
  if (replaces && new_whole && old.hashed &&
      (!old_text.empty() || old.size == 0)) {
    Json with_edits = change.ToJson();
    with_edits["edits"] = EditsToJson(DiffLines(old_text, new_text));
    index = Record(std::move(with_edits));
  } else {
    index = Record(std::move(change));
  }
  if (host::Error e = drives_->Replace(from, to)) {
    // A move whose directory could not be flushed afterwards still
    // happened: the source is gone, and the change stays recorded.
    d::FileStatus moved;
    if (drives_->Stat(from, &moved).ok()) return Failed(index, e);
    made_.Forget(source.id);
    if (!replaces) made_.Remember(target.id, index);
    return e;
  }
  made_.Forget(source.id);
  if (!replaces) made_.Remember(target.id, index);
  first_attributes_.erase(source.id);
  return host::Error::kNone;
}

host::Error RecordingDrives::MakeDirectory(const std::string& path) {
  Place place;
  // A directory that exists is no change (the copy makes every directory
  // of a path and expects most to exist).
  d::FileStatus status;
  if (!Locate(path, &place) || drives_->Stat(path, &status).ok())
    return drives_->MakeDirectory(path);
  NoteDirectory(place);
  int64_t index = Record(Change("mkdir", place));
  if (host::Error e = drives_->MakeDirectory(path)) return Failed(index, e);
  // Its own names need no date of it: undoing removes it.
  directories_.insert(place.id);
  return host::Error::kNone;
}

}  // namespace install::record
