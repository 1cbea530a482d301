// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing recorded changes. Each change is judged by what its file, line or
// entry holds now against what the record says the run left, so nothing
// that someone changed afterwards is ever overwritten or removed. Every
// place is reached by its DOS path through the record's own drives, so a
// record that names other host paths reaches nothing outside them.
//
// The real run and the dry run go through the same steps; they differ only
// in the target the steps act on: the drives themselves, or a layer in
// memory over them that notes what each step would have changed.
#include "install/record/uninstall.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "host/clock/clock.h"
#include "host/drives/deferred_medium.h"
#include "host/drives/drive_mapping.h"
#include "host/drives/drive_table.h"
#include "host/profile/program_list.h"
#include "host/profile/store_path.h"
#include "host/system/system.h"
#include "host/text/ascii.h"
#include "install/files/ordered_pool.h"
#include "install/record/desktop_record.h"
#include "install/record/digest.h"
#include "install/record/line_diff.h"

namespace install::record {
namespace {

namespace d = host::drives;
namespace p = host::profile;

// The group a new program-list store is made with.
constexpr char kFirstGroup[] = "Main Group";
constexpr size_t kChunk = 65536;
// How much later than the record's last line a killed run's file may have
// been written last.
constexpr int64_t kEndSlackSeconds = 5;
// In records of the older form, which did not name entries before they were
// made: a command makes at most a group and an entry (ADDMENU, or the group
// entry program it starts).
constexpr int64_t kMostMadeByACommand = 2;
// Saved copies are "saved/N"; N has at most this many digits.
constexpr size_t kMaxSavedDigits = 12;
// Changes read ahead of the undoing, each in a slot of a ring: the memory
// they take is bounded whatever the manifest holds.
constexpr uint32_t kChangesAhead = 256;
// A file read ahead is taken only when the host stamped its last change at
// least this long before it was read (the stamp of a change is a clock tick
// behind at most): whatever changes it after the read stamps it anew.
constexpr int64_t kSettledNanoseconds = 100'000'000;

// What a file holds now.
struct Current {
  bool exists = false;
  bool readable = false;
  std::string content;
};

// The digest of an open file from its position to its end, or of its next
// `bytes` bytes when that is not -1; false when it cannot be read, or ends
// before those bytes.
[[nodiscard]] bool HashOpen(d::File& file, DigestKind kind, std::string* sha,
                            int64_t bytes = -1) {
  Digest hash(kind);
  char buffer[kChunk];
  for (int64_t left = bytes; left != 0;) {
    const size_t want =
        left < 0 ? sizeof buffer
                 : static_cast<size_t>(std::min<int64_t>(left, sizeof buffer));
    int64_t got = file.Read(buffer, want);
    if (got < 0 || (got == 0 && left > 0)) return false;
    if (got == 0) break;
    hash.Update(buffer, static_cast<size_t>(got));
    if (left > 0) left -= got;
  }
  *sha = hash.HexDigest();
  return true;
}

[[nodiscard]] bool ReadOpen(d::File& file, std::string* content) {
  char buffer[kChunk];
  for (;;) {
    int64_t got = file.Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    content->append(buffer, static_cast<size_t>(got));
  }
}

bool Missing(host::Error e) {
  return e == host::Error::kNotFound || e == host::Error::kNotADirectory;
}

// The DOS path of the directory that holds a file: "C:\A" for "C:\A\B",
// "C:\" for "C:\B".
std::string DosParent(const std::string& dos) {
  size_t slash = dos.find_last_of('\\');
  if (slash == std::string::npos) return dos;
  return dos.substr(0, slash == 2 ? 3 : slash);
}

// A file a change made, read on a thread ahead of the undoing: where its DOS
// path led and the file's status as found before the read, and the digest
// of what the read gave.
struct Hashed {
  bool hashed = false;
  d::Location location;
  std::string digest;
};

// The same file (device and inode), with no change since: the host stamps
// every change of a file with its time.
bool Unchanged(const d::FileStatus& then, const d::FileStatus& now) {
  return then.inode != 0 && !then.directory && !now.directory &&
         then.device == now.device && then.inode == now.inode &&
         then.changed_ns == now.changed_ns && then.size == now.size &&
         then.mtime == now.mtime;
}

// Reads a file a change made ahead of its undoing, through drives of the
// reading thread's own. Only a file on a host directory whose change stamp
// lies well before the read is taken (see kSettledNanoseconds).
void HashAhead(d::Drives* drives, const std::string& dos, DigestKind kind,
               Hashed* out) {
  const int64_t now = host::clock::CalendarNanoseconds();
  d::Location& at = out->location;
  if (!drives->Locate(dos, &at) || !at.error.ok() || at.host.empty() ||
      at.status.directory || at.status.inode == 0 ||
      at.status.changed_ns > now - kSettledNanoseconds)
    return;
  std::unique_ptr<d::File> file;
  out->hashed = drives->OpenRead(at.dos, &file).ok() &&
                HashOpen(*file, kind, &out->digest);
}

// What the steps act on, by absolute DOS path on the record's drives (and,
// for the program-list store alone, a host path).
class Target {
 public:
  virtual ~Target() = default;
  [[nodiscard]] virtual host::Error Stat(const std::string& dos,
                                         d::FileStatus* status) = 0;
  /// The digest of a file; *exists false when there is none. False when it
  /// cannot be read.
  [[nodiscard]] virtual bool Digest(const std::string& dos, bool* exists,
                                    std::string* sha) = 0;
  virtual Current Read(const std::string& dos) = 0;
  /// The digest of a file's first `bytes` bytes. False when it cannot be
  /// read or is shorter.
  [[nodiscard]] virtual bool DigestOfStart(const std::string& dos,
                                           int64_t bytes, std::string* sha) = 0;
  /// The names in a directory, "." and ".." left out.
  [[nodiscard]] virtual host::Error Names(const std::string& dos,
                                          std::vector<std::string>* names) = 0;
  [[nodiscard]] virtual host::Error Remove(const std::string& dos) = 0;
  [[nodiscard]] virtual host::Error Rename(const std::string& from,
                                           const std::string& to) = 0;
  /// Puts the bytes of a host file (a saved copy) at dos in one atomic step,
  /// with its date and attributes.
  [[nodiscard]] virtual host::Error PutSaved(const std::string& saved,
                                             const std::string& dos,
                                             std::optional<int64_t> mtime,
                                             std::optional<uint8_t> attr) = 0;
  /// Puts a text at dos in one atomic step.
  [[nodiscard]] virtual host::Error PutText(const std::string& dos,
                                            const std::string& text) = 0;
  [[nodiscard]] virtual host::Error SetModTime(const std::string& dos,
                                               int64_t mtime) = 0;
  [[nodiscard]] virtual host::Error SetAttributes(const std::string& dos,
                                                  uint8_t attributes) = 0;
  /// Removes an empty directory, known by both its paths.
  [[nodiscard]] virtual host::Error RemoveDirectory(
      const std::string& dos, const std::string& host) = 0;
  [[nodiscard]] virtual bool HostFileExists(const std::string& host) = 0;
  [[nodiscard]] virtual host::Error RemoveHostFile(const std::string& host) = 0;
};

// The drives themselves.
class RealTarget : public Target {
 public:
  RealTarget(const UndoHost& host, DigestKind kind)
      : host_(host), kind_(kind) {}

  host::Error Stat(const std::string& dos, d::FileStatus* status) override {
    return host_.drives->Stat(dos, status);
  }
  // The file the change at hand made, read ahead of it, and where the
  // undoing found its place: the next digest asked of that place is the one
  // read ahead while the place holds that file as it was then.
  void Expect(const Hashed* ahead, const d::Location* found) {
    ahead_ = ahead;
    found_ = found;
  }

  bool Digest(const std::string& dos, bool* exists, std::string* sha) override {
    const Hashed* ahead = std::exchange(ahead_, nullptr);
    if (ahead && found_ && found_->dos == dos && found_->error.ok() &&
        ahead->location.dos == dos &&
        Unchanged(ahead->location.status, found_->status)) {
      *exists = true;
      *sha = ahead->digest;
      return true;
    }
    std::unique_ptr<d::File> file;
    host::Error e = host_.drives->OpenRead(dos, &file);
    *exists = !Missing(e);
    if (!*exists) return true;
    return !e && HashOpen(*file, kind_, sha);
  }
  bool DigestOfStart(const std::string& dos, int64_t bytes,
                     std::string* sha) override {
    std::unique_ptr<d::File> file;
    return host_.drives->OpenRead(dos, &file).ok() &&
           HashOpen(*file, kind_, sha, bytes);
  }
  Current Read(const std::string& dos) override {
    Current current;
    std::unique_ptr<d::File> file;
    host::Error e = host_.drives->OpenRead(dos, &file);
    current.exists = !Missing(e);
    current.readable = !e && ReadOpen(*file, &current.content);
    return current;
  }
  host::Error Names(const std::string& dos,
                    std::vector<std::string>* names) override {
    std::vector<d::DirEntry> entries;
    if (host::Error e = host_.drives->List(dos, &entries)) return e;
    for (const d::DirEntry& entry : entries)
      if (entry.name != "." && entry.name != "..") names->push_back(entry.name);
    return host::Error::kNone;
  }
  host::Error Remove(const std::string& dos) override {
    return host_.drives->Remove(dos);
  }
  host::Error Rename(const std::string& from, const std::string& to) override {
    return host_.drives->Rename(from, to);
  }
  host::Error PutSaved(const std::string& saved, const std::string& dos,
                       std::optional<int64_t> mtime,
                       std::optional<uint8_t> attr) override {
    std::unique_ptr<d::File> in;
    if (host::Error e = host_.files->OpenRead(saved, &in)) return e;
    return Put(
        dos,
        [&](d::File& out) {
          char buffer[kChunk];
          for (;;) {
            int64_t got = in->Read(buffer, sizeof buffer);
            if (got < 0) return false;
            if (got == 0) return true;
            if (out.Write(buffer, static_cast<size_t>(got)) != got)
              return false;
          }
        },
        mtime, attr);
  }
  host::Error PutText(const std::string& dos,
                      const std::string& text) override {
    return Put(
        dos,
        [&](d::File& out) {
          return out.Write(text.data(), text.size()) ==
                 static_cast<int64_t>(text.size());
        },
        std::nullopt, std::nullopt);
  }
  host::Error SetModTime(const std::string& dos, int64_t mtime) override {
    return host_.drives->SetModTime(dos, mtime);
  }
  host::Error SetAttributes(const std::string& dos,
                            uint8_t attributes) override {
    return host_.drives->SetAttributes(dos, attributes);
  }
  // A directory inside a disk image has no host path: its drive removes it.
  host::Error RemoveDirectory(const std::string& dos,
                              const std::string& host) override {
    if (host.empty()) return host_.drives->RemoveDirectory(dos);
    return host_.remove_directory(host);
  }
  bool HostFileExists(const std::string& host) override {
    d::FileStatus status;
    return host_.files->Stat(host, &status).ok();
  }
  host::Error RemoveHostFile(const std::string& host) override {
    return host_.files->Remove(host);
  }

 private:
  // Writes a whole file through a temporary one beside it and one atomic
  // replace, as the installation itself rewrites files; then its date and
  // attributes.
  template <typename Fill>
  host::Error Put(const std::string& dos, Fill fill,
                  std::optional<int64_t> mtime, std::optional<uint8_t> attr) {
    const std::string dir = DosParent(dos);
    const std::string sep = dir.back() == '\\' ? "" : "\\";
    std::string temporary;
    std::unique_ptr<d::File> out;
    host::Error e = host::Error::kExists;
    for (int n = 0; n < 100 && e == host::Error::kExists; ++n) {
      temporary = dir + sep + "~UNDO" + std::to_string(n) + ".TMP";
      e = host_.drives->Create(temporary, /*exclusive=*/true, &out);
    }
    if (e) return e;
    bool ok = fill(*out) && out->Sync();
    out.reset();
    e = ok ? host_.drives->Replace(temporary, dos) : host::Error::kIo;
    if (e) {
      (void)host_.drives->Remove(temporary);  // the error said is e's
      return e;
    }
    if (mtime)
      if (host::Error m = host_.drives->SetModTime(dos, *mtime)) return m;
    if (attr)
      if (host::Error a = host_.drives->SetAttributes(dos, *attr)) return a;
    return host::Error::kNone;
  }

  const UndoHost& host_;
  DigestKind kind_;
  const Hashed* ahead_ = nullptr;
  const d::Location* found_ = nullptr;
};

// A layer in memory over the drives: what each step would have changed is
// noted, and what the next steps see is the drives as those steps would have
// left them. Nothing reaches the drives but reading.
class WhatIfTarget : public Target {
 public:
  WhatIfTarget(const UndoHost& host, DigestKind kind, RealTarget* real)
      : host_(host), kind_(kind), real_(real) {}

  host::Error Stat(const std::string& dos, d::FileStatus* status) override {
    const Node* node = Find(dos);
    if (!node) return real_->Stat(dos, status);
    if (!node->exists) return host::Error::kNotFound;
    host::Error e = host::Error::kNone;
    switch (node->from) {
      case Node::kDos:
        e = real_->Stat(node->source, status);
        break;
      case Node::kHost:
        e = host_.files->Stat(node->source, status);
        break;
      case Node::kText:
        *status = d::FileStatus();
        status->size = static_cast<int64_t>(node->source.size());
        break;
    }
    if (e) return e;
    if (node->mtime) status->mtime = *node->mtime;
    if (node->attributes) status->attributes = *node->attributes;
    return host::Error::kNone;
  }
  bool Digest(const std::string& dos, bool* exists, std::string* sha) override {
    const Node* node = Find(dos);
    if (!node) return real_->Digest(dos, exists, sha);
    *exists = node->exists;
    if (!node->exists) return true;
    if (node->from == Node::kDos)
      return real_->Digest(node->source, exists, sha);
    Current current = Read(dos);
    if (!current.readable) return false;
    *sha = DigestHex(current.content, kind_);
    return true;
  }
  bool DigestOfStart(const std::string& dos, int64_t bytes,
                     std::string* sha) override {
    // A file gone in the dry run reads as unreadable.
    const Node* node = Find(dos);
    if (!node || (node->exists && node->from == Node::kDos))
      return real_->DigestOfStart(node ? node->source : dos, bytes, sha);
    Current current = Read(dos);
    if (!current.readable || current.content.size() < uint64_t(bytes))
      return false;
    *sha =
        DigestHex(current.content.substr(0, static_cast<size_t>(bytes)), kind_);
    return true;
  }
  Current Read(const std::string& dos) override {
    const Node* node = Find(dos);
    if (!node) return real_->Read(dos);
    Current current;
    if (!node->exists) return current;
    switch (node->from) {
      case Node::kDos:
        return real_->Read(node->source);
      case Node::kHost: {
        std::unique_ptr<d::File> file;
        current.exists = true;
        current.readable = host_.files->OpenRead(node->source, &file).ok() &&
                           ReadOpen(*file, &current.content);
        return current;
      }
      case Node::kText:
        current.exists = current.readable = true;
        current.content = node->source;
        return current;
    }
    return current;
  }
  host::Error Names(const std::string& dos,
                    std::vector<std::string>* names) override {
    if (const Node* node = Find(dos); node && !node->exists)
      return host::Error::kNotFound;
    std::vector<std::string> real;
    host::Error e = real_->Names(dos, &real);
    if (e && !Missing(e)) return e;
    const std::string key = Key(dos);
    const std::string prefix = key + (key.back() == '\\' ? "" : "\\");
    std::set<std::string> listed;
    for (const std::string& name : real) {
      const Node* node = Find(prefix + name);
      if (node && !node->exists) continue;
      listed.insert(host::text::AsciiUpper(name));
      names->push_back(name);
    }
    for (const auto& [path, node] : nodes_) {
      if (!node.exists || path.size() <= prefix.size() ||
          path.compare(0, prefix.size(), prefix) != 0)
        continue;
      std::string name = path.substr(prefix.size());
      if (name.find('\\') == std::string::npos && !listed.count(name))
        names->push_back(name);
    }
    return host::Error::kNone;
  }
  host::Error Remove(const std::string& dos) override {
    nodes_[Key(dos)] = Node();
    return host::Error::kNone;
  }
  host::Error Rename(const std::string& from, const std::string& to) override {
    nodes_[Key(to)] = Materialize(from);
    nodes_[Key(from)] = Node();
    return host::Error::kNone;
  }
  host::Error PutSaved(const std::string& saved, const std::string& dos,
                       std::optional<int64_t> mtime,
                       std::optional<uint8_t> attr) override {
    Node node;
    node.exists = true;
    node.from = Node::kHost;
    node.source = saved;
    node.mtime = mtime;
    node.attributes = attr;
    nodes_[Key(dos)] = node;
    return host::Error::kNone;
  }
  host::Error PutText(const std::string& dos,
                      const std::string& text) override {
    Node node;
    node.exists = true;
    node.from = Node::kText;
    node.source = text;
    nodes_[Key(dos)] = node;
    return host::Error::kNone;
  }
  host::Error SetModTime(const std::string& dos, int64_t mtime) override {
    Node node = Materialize(dos);
    node.mtime = mtime;
    nodes_[Key(dos)] = node;
    return host::Error::kNone;
  }
  host::Error SetAttributes(const std::string& dos,
                            uint8_t attributes) override {
    Node node = Materialize(dos);
    node.attributes = attributes;
    nodes_[Key(dos)] = node;
    return host::Error::kNone;
  }
  host::Error RemoveDirectory(const std::string& dos,
                              const std::string&) override {
    nodes_[Key(dos)] = Node();
    return host::Error::kNone;
  }
  bool HostFileExists(const std::string& host) override {
    return !removed_hosts_.count(host) && real_->HostFileExists(host);
  }
  host::Error RemoveHostFile(const std::string& host) override {
    removed_hosts_.insert(host);
    return host::Error::kNone;
  }

 private:
  struct Node {
    bool exists = false;
    enum { kDos, kHost, kText } from = kDos;
    std::string source;  // a DOS path as it is now, a host file, or a text
    std::optional<int64_t> mtime;
    std::optional<uint8_t> attributes;
  };
  static std::string Key(const std::string& dos) {
    return host::text::AsciiUpper(dos);
  }
  const Node* Find(const std::string& dos) const {
    auto it = nodes_.find(Key(dos));
    return it == nodes_.end() ? nullptr : &it->second;
  }
  // The node of a path, as it stands now.
  Node Materialize(const std::string& dos) const {
    if (const Node* node = Find(dos)) return *node;
    Node node;
    node.exists = true;
    node.source = dos;
    return node;
  }

  const UndoHost& host_;
  DigestKind kind_;
  RealTarget* real_;
  std::map<std::string, Node> nodes_;
  std::set<std::string> removed_hosts_;
};

// Where a change's DOS path leads now.
struct Where {
  std::string dos, host;
  // "C:\A\B.TXT (/home/me/c/A/B.TXT)"
  std::string Label() const {
    return host.empty() ? dos : dos + " (" + host + ")";
  }
};

class Undoer {
 public:
  Undoer(const UndoHost& host, const Json& head, DigestKind kind,
         const std::string& directory, bool dry_run, const UndoReport& report)
      : host_(host),
        directory_(directory),
        dry_(dry_run),
        report_(report),
        store_(Text(head, "program_list")),
        kind_(kind),
        real_(host, kind_) {
    // The record was last written as the run ended: a file the run was
    // still writing then was last written no later.
    d::FileStatus manifest;
    if (host_.files->Stat(directory_ + "/manifest.json", &manifest).ok()) {
      ended_ = manifest.mtime;
      ended_ns_ = manifest.changed_ns;
    }
    if (dry_run) what_if_ = std::make_unique<WhatIfTarget>(host, kind_, &real_);
    target_ = dry_run ? static_cast<Target*>(what_if_.get()) : &real_;
  }

  bool all_done() const { return all_done_; }

  // Whether the run closed its record: then nothing of the run changed its
  // drives after the record's last write.
  void SetComplete(bool complete) { complete_ = complete; }

  // Undoes one change; ahead, when given, is the file it made as read ahead
  // of it.
  void Undo(const Json& change, const Hashed* ahead = nullptr) {
    located_.dos.clear();
    real_.Expect(ahead, &located_);
    const size_t left = left_;
    UndoChange(change);
    real_.Expect(nullptr, nullptr);
    // Something kept in a directory keeps the directory's date as it is.
    if (left_ != left)
      for (const char* key : {"dos", "from", "to"})
        if (HasText(change, key))
          unsettled_.insert(
              host::text::AsciiUpper(DosParent(Text(change, key))));
  }

  // The date a directory had before the run first changed a name in it,
  // taken before anything is undone: whether the directory changed after
  // the run ended is told only by its state then.
  void NoteDirectoryDate(Json change) {
    d::Location at;
    const bool since = !host_.drives->Locate(Text(change, "dos"), &at) ||
                       !at.error.ok() || ChangedSinceTheEnd(at.status);
    dates_.push_back({std::move(change), since});
  }

  // Once everything else is undone: each directory noted gets its date back
  // while it is there, nobody changed it after the run, and nothing in it
  // was kept. The date comes back without a line of its own, as a file's
  // date comes back with the file.
  void RestoreDirectoryDates() {
    for (auto it = dates_.rbegin(); it != dates_.rend(); ++it) {
      const Json& c = it->change;
      Where where;
      if (!Locate(c, "dos", "host", &where)) continue;
      const auto mtime = OptionalInt(c, "old_mtime");
      if (!mtime) {
        Refuse("the date of directory " + where.Label(),
               "of no recorded value");
        continue;
      }
      d::FileStatus status;
      if (it->changed_since ||
          unsettled_.count(host::text::AsciiUpper(where.dos)) ||
          !target_->Stat(where.dos, &status).ok() || !status.directory ||
          status.mtime == *mtime)
        continue;
      if (host::Error e = target_->SetModTime(where.dos, *mtime))
        Skip("the date of directory " + where.Label(), e.text());
    }
  }

 private:
  void UndoChange(const Json& change) {
    const std::string op = Text(change, "op");
    if (op == "create")
      Create(change);
    else if (op == "replace")
      Replace(change);
    else if (op == "delete")
      Delete(change);
    else if (op == "rename")
      Rename(change);
    else if (op == "attributes")
      Attributes(change);
    else if (op == "mkdir")
      MakeDirectory(change);
    else if (op == "drive")
      DriveDirectory(change);
    else if (op == "program" || op == "group")
      ProgramItem(change, op == "group");
    else if (op == "program_changed")
      ProgramChanged(change);
    else if (op == "program_removed")
      ProgramRemoved(change);
    else if (op == "programs")
      ProgramsCommand(change);
    else if (op == "start")
      Say(UndoOutcome::kNote,
          "started " + Text(change, "program") + " (nothing to take back)");
    else
      Say(UndoOutcome::kSkipped,
          "skipped a change of a kind unknown here (" + op + ")");
  }

  void Say(UndoOutcome outcome, const std::string& text) {
    if (outcome == UndoOutcome::kSkipped || outcome == UndoOutcome::kRefused) {
      all_done_ = false;
      ++left_;
    }
    report_({outcome, text});
  }
  void Did(const char* past, const std::string& what) {
    Say(UndoOutcome::kDone, std::string(past) + " " + what);
  }
  void Skip(const std::string& what, const std::string& why) {
    Say(UndoOutcome::kSkipped, "skipped " + what + " (" + why + ")");
  }
  void Refuse(const std::string& what, const std::string& why) {
    Say(UndoOutcome::kRefused, "refused " + what + " (" + why + ")");
  }

  // The place of a change: its DOS path (the member dos_key) through the
  // record's drives, found in one lookup that also gives its status (kept in
  // located_). A recorded host path (host_key) must be where that DOS path
  // leads; a symbolic link below the drive's root is not gone through.
  // False when the change was refused or skipped (and said so).
  bool Locate(const Json& c, const char* dos_key, const char* host_key,
              Where* where) {
    const Json& dos = Member(c, dos_key);
    const std::string given = dos.is_string() ? dos.get<std::string>() : "";
    if (given.empty()) {
      Refuse("a change (" + Text(c, "op") + ")", "without its DOS path");
      return false;
    }
    if (!host_.drives->Locate(given, &located_)) {
      located_.dos.clear();
      const std::string letter = host::text::AsciiUpper(given.substr(0, 2));
      if (std::count(host_.unmapped.begin(), host_.unmapped.end(), letter))
        Skip(given, "its drive cannot be opened");
      else
        Refuse(given, "on no drive of the record");
      return false;
    }
    where->dos = located_.dos;
    where->host = located_.host;
    const bool on_host = !where->host.empty();
    if (c.contains(host_key)) {
      const Json& recorded = Member(c, host_key);
      if (!recorded.is_string() ||
          (on_host && recorded.get<std::string>() != where->host)) {
        Refuse(where->Label(),
               "the record names the host path " +
                   (recorded.is_string() ? recorded.get<std::string>()
                                         : DumpRecord(recorded)) +
                   " for it");
        return false;
      }
    }
    const host::system::LinksBelow* root =
        on_host ? DriveRoot(where->dos) : nullptr;
    if (root && root->Below(where->host)) {
      Skip(where->Label(), "a symbolic link stands in its path");
      return false;
    }
    return true;
  }

  // The host root of the drive of an absolute DOS path, looked up once a
  // drive, for finding links below it; null when it has none.
  const host::system::LinksBelow* DriveRoot(const std::string& dos) {
    if (dos.size() < 3 || dos[0] < 'A' || dos[0] > 'Z') return nullptr;
    const auto drive = static_cast<size_t>(dos[0] - 'A');
    std::string root;
    if (!rooted_[drive]) {
      rooted_[drive] = true;
      if (host_.drives->HostPath(dos.substr(0, 3), &root) && !root.empty())
        roots_[drive] = std::make_unique<host::system::LinksBelow>(root);
    }
    return roots_[drive].get();
  }

  // The host path of a saved copy, which lies in the record's saved/.
  bool SavedPath(const Json& c, const std::string& what, std::string* path) {
    if (!SavedCopyPath(directory_, c, path)) {
      Refuse(what, "its saved copy is named " + DumpRecord(Member(c, "saved")) +
                       ", outside the record's saved copies");
      return false;
    }
    return true;
  }

  // A directory changed after the run: the host stamps every change of its
  // names. A run that closed its record changed nothing after the record's
  // last write; one that was ended may have made its last change a little
  // later.
  bool ChangedSinceTheEnd(const d::FileStatus& status) const {
    if (!ended_) return true;
    const int64_t slack = complete_ ? 0 : kEndSlackSeconds;
    if (status.changed_ns != 0 && ended_ns_ != 0)
      return status.changed_ns > ended_ns_ + slack * 1'000'000'000;
    return status.mtime > *ended_ + slack;
  }

  // Whether a file the run was writing when it ended holds nothing but the
  // run's bytes; why not in *why. Its create or replace was recorded just
  // before the run made or emptied the file, and the run writes it from its
  // start; what proves the rest is what the record says:
  //  - "will_hold", the size the file would have had: it is no larger;
  //  - the last "progress" line, the bytes written by then and their digest
  //    (written only while the run wrote in order from the start): it is at
  //    least that long, and its first bytes are those;
  //  - the record's last line: it was not written later (its date is not
  //    later than that line's by more than the last write of a killed run
  //    can lag behind it).
  //  - "will_digest", the digest of all the bytes, where the run had them in
  //    hand before it made the file (a small file copied whole): it holds
  //    exactly those, or nothing yet.
  // A kill before the first progress line of any other file under 64 MiB
  // leaves a file of any length from nothing up to its size, whose bytes
  // nothing in the record describes: all that is proved then is that it is
  // no larger than the run's would have been and was not written after the
  // run ended. A file someone wrote within the slack after the end, or dated
  // back, and no larger, is taken for the run's there. Records without
  // sizes or progress lines have the date alone.
  bool ProvablyTheRuns(const Json& c, const Where& where, std::string* why) {
    d::FileStatus status;
    if (target_->Stat(where.dos, &status)) {
      *why = "cannot be read";
      return false;
    }
    if (ended_ && status.mtime > *ended_ + kEndSlackSeconds) {
      *why = "written to since the installation ended";
      return false;
    }
    std::string sha;
    const Json& most = Member(c, "will_hold");
    if (most.is_number_integer() && status.size > most.get<int64_t>()) {
      *why = "larger than the installation would have made it";
      return false;
    }
    // The run had all of the file's bytes in hand before it made it: it is
    // the run's when it holds them all, or nothing yet (ended between the
    // making and the write). Part of them is not told from an edit.
    if (HasText(c, "will_digest")) {
      if (status.size == 0) return true;
      if (status.size != Integer(c, "will_hold", -1) ||
          !target_->DigestOfStart(where.dos, status.size, &sha) ||
          sha != Text(c, "will_digest")) {
        *why = "not what the installation had written when it ended";
        return false;
      }
      return true;
    }
    const Json& bytes = Member(c, "progress_bytes");
    if (!bytes.is_number_integer()) return true;
    if (status.size < bytes.get<int64_t>() ||
        !target_->DigestOfStart(where.dos, bytes.get<int64_t>(), &sha) ||
        sha != Text(c, "progress_digest")) {
      *why = "not what the installation had written when it ended";
      return false;
    }
    return true;
  }

  static std::optional<int64_t> OptionalInt(const Json& c, const char* key) {
    if (!Member(c, key).is_number_integer()) return std::nullopt;
    return Integer(c, key);
  }
  static std::optional<uint8_t> OptionalAttributes(const Json& c,
                                                   const char* key) {
    if (!Member(c, key).is_number_integer()) return std::nullopt;
    return static_cast<uint8_t>(Integer(c, key) & 0x27);
  }

  // Puts a file's saved contents, date and attributes back at where.
  bool PutBack(const Json& c, const Where& where, const std::string& saved) {
    if (host::Error e =
            target_->PutSaved(saved, where.dos, OptionalInt(c, "old_mtime"),
                              OptionalAttributes(c, "old_attributes"))) {
      Skip(where.Label(), e.text());
      return false;
    }
    return true;
  }

  // The saved copy holds what the file held: checked before it is put back.
  bool SavedIntact(const Json& c, const std::string& saved) {
    std::unique_ptr<d::File> file;
    std::string sha;
    return host_.files->OpenRead(saved, &file).ok() &&
           HashOpen(*file, kind_, &sha) && sha == Text(c, "old_digest");
  }

  void Create(const Json& c) {
    Where where;
    if (!Locate(c, "dos", "host", &where)) return;
    bool exists = false;
    std::string sha;
    bool readable = target_->Digest(where.dos, &exists, &sha);
    if (!exists) {
      if (Flag(c, "temporary")) return;
      return Say(UndoOutcome::kAlready, "already gone " + where.Label());
    }
    // The run ended while it was writing the file: what it holds is the
    // run's unfinished work, unless it was written after the run ended.
    const bool unfinished = !c.contains("digest");
    std::string why;
    if (!unfinished) {
      if (!readable) return Skip(where.Label(), "cannot be read");
      if (sha != Text(c, "digest"))
        return Skip(where.Label(), "changed since the installation");
    } else if (!ProvablyTheRuns(c, where, &why)) {
      return Skip(where.Label(), why);
    }
    if (host::Error e = target_->Remove(where.dos))
      return Skip(where.Label(), e.text());
    Did("removed",
        where.Label() + (unfinished ? " (the installation ended while writing "
                                      "it)"
                                    : ""));
  }

  void Replace(const Json& c) {
    Where where;
    if (!Locate(c, "dos", "host", &where)) return;
    Current now = target_->Read(where.dos);
    if (!now.exists) return Skip(where.Label(), "no longer there");
    if (!now.readable) return Skip(where.Label(), "cannot be read");
    std::string sha = DigestHex(now.content, kind_);
    if (sha == Text(c, "old_digest")) {
      // As before this change; a rewrite to the same text still gave it a
      // new date.
      if (auto mtime = OptionalInt(c, "old_mtime"))
        if (host::Error e = target_->SetModTime(where.dos, *mtime))
          return Skip(where.Label(), e.text());
      return Say(UndoOutcome::kAlready, "already as before " + where.Label());
    }
    // As before the run (undone already), or a rewrite that changed nothing.
    if (sha == Text(c, "before_run_digest") ||
        Text(c, "digest") == Text(c, "old_digest"))
      return Say(UndoOutcome::kAlready, "already as before " + where.Label());
    // A replace without the hash of what was written was cut short by the
    // end of the run: the file holds the run's unfinished work.
    const bool unfinished = !c.contains("digest");
    std::string why;
    if (unfinished && !ProvablyTheRuns(c, where, &why))
      return Skip(where.Label(), why);
    std::vector<LineEdit> edits = EditsFromJson(Member(c, "edits"));
    if (sha == Text(c, "digest") || unfinished) {
      std::string saved;
      if (c.contains("saved") && !SavedPath(c, where.Label(), &saved)) return;
      if (c.contains("saved") && SavedIntact(c, saved)) {
        if (!PutBack(c, where, saved)) return;
        return Did("restored",
                   where.Label() +
                       (unfinished ? " (the installation ended while writing "
                                     "it)"
                                   : ""));
      }
      // Without its saved copy a system file still has its line edits.
      if (edits.empty() || unfinished)
        return Skip(where.Label(), "its saved contents are missing or damaged");
    }
    if (edits.empty())
      return Skip(where.Label(), "changed since the installation");
    // Take back the runs of lines that still read as the run left them,
    // keep the rest.
    std::vector<size_t> skipped;
    std::string undone = UndoEdits(now.content, edits, &skipped);
    if (skipped.size() < edits.size()) {
      if (host::Error e = target_->PutText(where.dos, undone))
        return Skip(where.Label(), e.text());
      if (skipped.empty() && DigestHex(undone, kind_) == Text(c, "old_digest"))
        if (auto mtime = OptionalInt(c, "old_mtime"))
          if (host::Error e = target_->SetModTime(where.dos, *mtime))
            return Skip(where.Label(), e.text());
      Did("took back", std::to_string(edits.size() - skipped.size()) + " of " +
                           std::to_string(edits.size()) + " edits of " +
                           where.Label());
    }
    for (size_t k : skipped) {
      const std::string section = SectionOf(edits[k]);
      const std::string in = section.empty() ? "" : " in " + section;
      Skip("lines of " + where.Label() + in, "changed since the installation");
    }
  }

  void Delete(const Json& c) {
    Where where;
    if (!Locate(c, "dos", "host", &where)) return;
    if (!c.contains("saved"))
      return Skip(where.Label(),
                  "deleted by the installation; its contents were not kept");
    std::string saved;
    if (!SavedPath(c, where.Label(), &saved)) return;
    bool exists = false;
    std::string sha;
    bool readable = target_->Digest(where.dos, &exists, &sha);
    if (exists) {
      if (readable && sha == Text(c, "old_digest"))
        return Say(UndoOutcome::kAlready, "already back " + where.Label());
      return Skip(where.Label(), "a file of that name is there now");
    }
    if (!SavedIntact(c, saved))
      return Skip(where.Label(), "its saved contents are missing or damaged");
    if (PutBack(c, where, saved)) Did("restored", where.Label());
  }

  void Rename(const Json& c) {
    Where from, to;
    if (!Locate(c, "from", "from_host", &from) ||
        !Locate(c, "to", "to_host", &to))
      return;
    const std::string what = to.Label() + " back to " + from.Label();
    const std::string digest = Text(c, "digest");
    bool from_exists = false, to_exists = false;
    std::string from_digest, to_digest;
    const bool from_read =
        target_->Digest(from.dos, &from_exists, &from_digest);
    const bool to_read = target_->Digest(to.dos, &to_exists, &to_digest);
    // Known again by its contents where the record has them.
    const bool from_is_it =
        from_exists && (digest.empty() || (from_read && from_digest == digest));
    const bool to_is_it =
        to_exists && (digest.empty() || (to_read && to_digest == digest));
    if (from_is_it && (!digest.empty() || !to_exists))
      return Say(UndoOutcome::kAlready, "already named " + from.Label());
    if (!from_exists && !to_exists && Member(c, "of_change").is_number())
      return;  // the run's own file, gone with a later change of the run
    if (from_exists || !to_is_it)
      return Skip(what, "changed since the installation");
    if (host::Error e = target_->Rename(to.dos, from.dos))
      return Skip(what, e.text());
    Did("renamed", what);
  }

  void Attributes(const Json& c) {
    Where where;
    if (!Locate(c, "dos", "host", &where)) return;
    auto old_value = OptionalAttributes(c, "old_attributes");
    auto new_value = OptionalAttributes(c, "attributes");
    if (!old_value || !new_value)
      return Refuse(where.Label(), "attributes of no recorded value");
    d::FileStatus status;
    if (host::Error e = target_->Stat(where.dos, &status))
      return Skip("attributes of " + where.Label(),
                  Missing(e) ? std::string("no longer there") : e.text());
    const uint8_t now = status.attributes & 0x27;
    if (now == *old_value)
      return Say(UndoOutcome::kAlready,
                 "already as before attributes of " + where.Label());
    if (now != *new_value)
      return Skip("attributes of " + where.Label(),
                  "changed since the installation");
    if (host::Error e = target_->SetAttributes(where.dos, *old_value))
      return Skip("attributes of " + where.Label(), e.text());
    Did("restored", "attributes of " + where.Label());
  }

  void MakeDirectory(const Json& c) {
    Where where;
    if (!Locate(c, "dos", "host", &where)) return;
    const std::string what = "directory " + where.Label();
    d::FileStatus status;
    if (!target_->Stat(where.dos, &status).ok())
      return Say(UndoOutcome::kAlready, "already gone " + what);
    if (!status.directory) return Skip(what, "no longer a directory");
    std::vector<std::string> names;
    if (host::Error e = target_->Names(where.dos, &names))
      return Skip(what, e.text());
    if (!names.empty()) return Skip(what, "not empty");
    if (host::Error e = target_->RemoveDirectory(where.dos, where.host))
      return Skip(what, e == host::Error::kNotEmpty || e == host::Error::kExists
                            ? std::string("not empty")
                            : e.text());
    Did("removed", what);
  }

  // The directory of a drive, made by the run on its first write.
  void DriveDirectory(const Json& c) {
    const std::string letter = Text(c, "letter");
    if (letter.size() != 2 || letter[1] != ':' || letter[0] < 'A' ||
        letter[0] > 'Z')
      return Refuse("a drive directory", "of no drive letter");
    Where where;
    where.dos = letter + "\\";
    const std::string what = "the directory of drive " + letter;
    if (!host_.drives->HostPath(where.dos, &where.host))
      return Say(UndoOutcome::kAlready, "already gone " + what);
    if (Text(c, "host") != where.host)
      return Refuse(what + " (" + where.host + ")",
                    "the record names the host path " +
                        DumpRecord(Member(c, "host")) + " for it");
    std::vector<std::string> names;
    if (host::Error e = target_->Names(where.dos, &names))
      return Say(UndoOutcome::kAlready, "already gone " + what);
    if (!names.empty()) return Skip(what + " " + where.host, "not empty");
    if (host::Error e = target_->RemoveDirectory(where.dos, where.host))
      return Skip(what + " " + where.host, e.text());
    Did("removed", what + " " + where.host);
  }

  // The program list of the record: opened on first use, never made. In a
  // dry run, a copy of its bytes in memory.
  p::ProgramList* Programs(std::string* why) {
    if (programs_ || programs_failed_) {
      *why = programs_why_;
      return programs_.get();
    }
    programs_failed_ = true;
    if (store_.empty()) {
      programs_why_ = "the record names no program list";
    } else if (!target_->HostFileExists(store_)) {
      programs_why_ = "";  // gone: everything in it is gone too
    } else if (!host_.open_store) {
      programs_why_ = "no program list can be opened here";
    } else if (!p::CheckStorePath(store_, &programs_why_)) {
    } else if (!dry_) {
      programs_ = host_.open_store(store_, &programs_why_);
    } else {
      std::unique_ptr<d::File> file;
      std::string bytes;
      if (host::Error e = host_.files->OpenRead(store_, &file))
        programs_why_ = e.text();
      else if (!ReadOpen(*file, &bytes))
        programs_why_ = "read error";
      else
        programs_ = p::ProgramList::OpenImage(bytes, store_, &programs_why_);
    }
    programs_failed_ = !programs_;
    *why = programs_why_;
    return programs_.get();
  }

  // The frame of a command that may have changed the program list: a store
  // that the command made. The entries the installer adds are recorded, by
  // handle, before they are made, so a command cut short by the end of the
  // run left nothing of its own unnamed. Only records written before that
  // (their frames carry "last_handle") still need the leftovers searched for.
  void ProgramsCommand(const Json& c) {
    if (!Flag(c, "finished") && c.contains("last_handle"))
      UnrecordedPrograms(c);
    if (c.contains("new_store")) NewStore(Member(c, "new_store"));
  }

  // A store the run made goes again when it holds no more than it was made
  // with.
  void NewStore(const Json& path) {
    const std::string given = path.is_string() ? path.get<std::string>() : "";
    const std::string what = "the program list " + given;
    if (given.empty() || given != store_)
      return Refuse("the program list " + DumpRecord(path),
                    "not the program list of the record");
    if (!target_->HostFileExists(store_))
      return Say(UndoOutcome::kAlready, "already gone " + what);
    std::string why;
    p::ProgramList* programs = Programs(&why);
    if (!programs) return Skip(what, why);
    std::string err;
    std::vector<p::Titled> groups;
    std::vector<p::ProgramEntry> entries;
    bool pristine =
        programs->Groups(&groups, &err) && groups.size() == 1 &&
        groups[0].title == kFirstGroup &&
        programs->Entries(groups[0].handle, &entries, &err) == p::Status::kOk &&
        entries.empty();
    if (!pristine) return Skip(what, "it holds entries added since");
    programs_.reset();
    if (host::Error e = target_->RemoveHostFile(store_))
      return Skip(what, e.text());
    Did("removed", what);
  }

  // For a record of the older form: takes back what a command that may have
  // changed the program list added before the end of the run cut it short
  // and left it unrecorded, the entries and groups that took the next
  // handles after the list's last.
  void UnrecordedPrograms(const Json& c) {
    const std::string what = "program entries added as the installation ended";
    std::string why;
    p::ProgramList* programs = Programs(&why);
    if (!programs) {
      if (why.empty()) return;  // the store is gone
      return Skip(what, why);
    }
    // What the command made has one of the next handles after the last one
    // the store had given, and no other record names it.
    const int64_t last = Integer(c, "last_handle");
    auto made_here = [&](p::Handle handle) {
      return static_cast<int64_t>(handle) > last &&
             static_cast<int64_t>(handle) <= last + kMostMadeByACommand &&
             !seen_.count(handle) &&
             !(host_.recorded_elsewhere && host_.recorded_elsewhere(handle));
    };
    std::string err;
    std::vector<p::Titled> groups;
    if (!programs->Groups(&groups, &err)) return Skip(what, err);
    std::vector<std::pair<Json, bool>> found;  // entries first, then groups
    for (const p::Titled& group : groups) {
      std::vector<p::ProgramEntry> entries;
      if (programs->Entries(group.handle, &entries, &err) != p::Status::kOk)
        return Skip(what, err);
      for (const p::ProgramEntry& entry : entries) {
        if (!made_here(entry.handle)) continue;
        Json item = Json::object();
        item["group"] = group.title;
        item["title"] = entry.program.title;
        item["handle"] = static_cast<int64_t>(entry.handle);
        found.push_back({item, false});
      }
    }
    for (const p::Titled& group : groups) {
      if (!made_here(group.handle) || group.title == kFirstGroup) continue;
      Json item = Json::object();
      item["group"] = group.title;
      item["handle"] = static_cast<int64_t>(group.handle);
      found.push_back({item, true});
    }
    for (const auto& [item, group] : found) ProgramItem(item, group);
  }

  static bool SameRow(const p::Program& a, const p::Program& b) {
    return DumpRecord(ProgramRow(a)) == DumpRecord(ProgramRow(b));
  }

  // An entry whose row the run changed gets its old row back while it still
  // holds the new one.
  void ProgramChanged(const Json& c) {
    const p::Program old_row = ProgramFromRow(Member(c, "old"));
    const p::Program new_row = ProgramFromRow(Member(c, "new"));
    const std::string what =
        "entry " + new_row.title + " of " + Text(c, "group");
    const int64_t number = Integer(c, "handle", 0);
    if (number <= 0 || number > static_cast<int64_t>(p::kLastHandle))
      return Refuse(what, "of no valid handle");
    std::string why, err;
    p::ProgramList* programs = Programs(&why);
    if (!programs) return Skip(what, why.empty() ? "no longer there" : why);
    p::ProgramEntry entry;
    if (programs->GetProgram(static_cast<p::Handle>(number), &entry, &err) !=
        p::Status::kOk)
      return Skip(what, "no longer there");
    if (SameRow(entry.program, old_row))
      return Say(UndoOutcome::kAlready, "already as before " + what);
    if (!SameRow(entry.program, new_row))
      return Skip(what, "changed since the installation");
    if (programs->ChangeProgram(static_cast<p::Handle>(number), old_row,
                                &err) != p::Status::kOk)
      return Skip(what, err);
    Did("restored", what);
  }

  // An entry the run removed comes back into its group (with a handle of its
  // own) unless the group holds an entry of that title again.
  void ProgramRemoved(const Json& c) {
    const p::Program old_row = ProgramFromRow(Member(c, "old"));
    const std::string what =
        "entry " + old_row.title + " of " + Text(c, "group");
    std::string why, err;
    p::ProgramList* programs = Programs(&why);
    if (!programs) return Skip(what, why.empty() ? "its group is gone" : why);
    const p::Handle group = programs->FindGroup(Text(c, "group"), &err);
    if (group == 0) return Skip(what, "its group is gone");
    std::vector<p::ProgramEntry> entries;
    if (programs->Entries(group, &entries, &err) != p::Status::kOk)
      return Skip(what, err);
    for (const p::ProgramEntry& entry : entries)
      if (entry.program.title == old_row.title)
        return Say(UndoOutcome::kAlready, "already back " + what);
    p::Handle added = 0;
    if (programs->AddProgram(group, old_row, false, &added, &err) !=
        p::Status::kOk)
      return Skip(what, err);
    Did("restored", what);
  }

  void ProgramItem(const Json& c, bool group) {
    const std::string title = group ? Text(c, "group") : Text(c, "title");
    std::string what =
        group ? "group " + title : "entry " + title + " of " + Text(c, "group");
    const int64_t number = Integer(c, "handle", 0);
    if (number <= 0 || number > static_cast<int64_t>(p::kLastHandle))
      return Refuse(what, "of no valid handle");
    auto handle = static_cast<p::Handle>(number);
    seen_.insert(handle);
    std::string why;
    p::ProgramList* programs = Programs(&why);
    if (!programs) {
      if (why.empty())
        return Say(UndoOutcome::kAlready, "already gone " + what);
      return Skip(what, why);
    }
    std::string err;
    switch (programs->RemoveItem(handle, title, &err)) {
      case p::Status::kOk:
        return Did("removed", what);
      case p::Status::kNotFound:
        return Say(UndoOutcome::kAlready, "already gone " + what);
      case p::Status::kInvalid:
        return Skip(what, "it holds entries added since");
      default:
        return Skip(what, err);
    }
  }

  const UndoHost& host_;
  std::string directory_;
  bool dry_;
  const UndoReport& report_;
  std::string store_;
  std::optional<int64_t> ended_;  // when the record was last written
  int64_t ended_ns_ = 0;          // the same, as the host stamped it
  bool complete_ = false;         // see SetComplete
  DigestKind kind_;
  RealTarget real_;
  std::unique_ptr<WhatIfTarget> what_if_;
  Target* target_;
  d::Location located_;  // what the last Locate found
  // See DriveRoot.
  std::array<std::unique_ptr<host::system::LinksBelow>, 26> roots_;
  std::array<bool, 26> rooted_{};
  bool all_done_ = true;
  size_t left_ = 0;  // changes skipped or refused so far
  // Directory dates to give back, and the directories (upper-case DOS
  // paths) that hold something skipped or refused.
  struct DirectoryDate {
    Json change;
    bool changed_since = false;
  };
  std::vector<DirectoryDate> dates_;
  std::set<std::string> unsettled_;
  std::set<p::Handle> seen_;  // program-list items dealt with
  std::unique_ptr<p::ProgramList> programs_;
  bool programs_failed_ = false;
  std::string programs_why_;
};

// What undoing keeps of each change between reading the manifest through
// once and undoing its changes last first, which reads each again from
// where it stands in the file: a few numbers, whatever the change holds, so
// that the memory undoing takes does not grow with what the changes say.
// Completions ("written", "failed", "programs_done") are folded into the
// changes they complete as they are read, and not kept.
enum class Op : uint8_t {
  kOther,
  kCreate,
  kReplace,
  kDelete,
  kRename,
  kMkdir,
  kWritten,
  kProgress,
  kFailed,
  kProgramsDone,
  kDrive,
  kDirDate
};

struct Step {
  int64_t offset = 0;       // the change's line in the manifest
  int64_t written = -1;     // the line of its "written" completion
  int64_t progress = -1;    // the line of its last "progress"
  uint64_t host = 0;        // key of its DOS path ("from" of a rename)
  uint64_t to = 0;          // key of a rename's "to"
  int64_t index = 0;        // its place in the manifest's changes
  int64_t of = -1;          // "of_change" of a delete, "from_change" otherwise
  int32_t before_run = -1;  // a replace: the first replace of its file
  Op op = Op::kOther;
  bool hidden = false, finished = false, temporary = false;
};

Op OpOf(const std::string& op) {
  static const std::pair<const char*, Op> kOps[] = {
      {"create", Op::kCreate},
      {"replace", Op::kReplace},
      {"delete", Op::kDelete},
      {"rename", Op::kRename},
      {"mkdir", Op::kMkdir},
      {"written", Op::kWritten},
      {"progress", Op::kProgress},
      {"failed", Op::kFailed},
      {"programs_done", Op::kProgramsDone},
      {"drive", Op::kDrive},
      {"dir_date", Op::kDirDate}};
  for (const auto& [name, value] : kOps)
    if (op == name) return value;
  return Op::kOther;
}

// Reads every change once, and folds them as undoing takes them: changes
// that did not happen, completions and the run's own temporary files are
// hidden, their marks go to the changes they complete. False when the
// manifest is damaged.
bool FoldChanges(ManifestReader* manifest, std::vector<Step>* steps) {
  std::vector<Step>& changes = *steps;
  // The kept change of an earlier index than `before`, or null.
  auto earlier = [&](int64_t at, int64_t before) -> Step* {
    if (at < 0 || at >= before) return nullptr;
    auto it = std::lower_bound(
        changes.begin(), changes.end(), at,
        [](const Step& step, int64_t index) { return step.index < index; });
    return it != changes.end() && it->index == at ? &*it : nullptr;
  };
  Json c;
  for (int64_t index = 0; manifest->Next(&c); ++index) {
    const Op op = OpOf(Text(c, "op"));
    const int64_t change = Integer(c, "change", -1);
    if (op == Op::kFailed || op == Op::kProgramsDone || op == Op::kWritten ||
        op == Op::kProgress) {
      // Changes that did not happen count for nothing.
      Step* k = earlier(change, index);
      if (!k) continue;
      if (op == Op::kFailed) k->hidden = true;
      if (op == Op::kProgramsDone) k->finished = true;
      if (op == Op::kWritten && (k->op == Op::kCreate || k->op == Op::kReplace))
        k->written = manifest->offset();
      if (op == Op::kProgress &&
          (k->op == Op::kCreate || k->op == Op::kReplace))
        k->progress = manifest->offset();
      continue;
    }
    Step step;
    step.offset = manifest->offset();
    step.index = index;
    step.op = op;
    step.of = Integer(c, op == Op::kDelete ? "of_change" : "from_change", -1);
    // Places are known by their DOS paths, in any letter case: the record's
    // host paths are not trusted.
    step.host = PathKey(
        host::text::AsciiUpper(Text(c, op == Op::kRename ? "from" : "dos")));
    step.to = PathKey(host::text::AsciiUpper(Text(c, "to")));
    changes.push_back(step);
  }
  if (!manifest->error().empty()) return false;
  // The creates, deletes and renames of each path, to find the files the
  // run made again (sorted events rather than a map: 16 bytes a change).
  struct Event {
    uint64_t path;
    uint32_t step;
    bool create;
    bool operator<(const Event& o) const {
      return path != o.path ? path < o.path : step < o.step;
    }
  };
  std::vector<Event> events;
  for (size_t i = 0; i < changes.size(); ++i) {
    Step& c = changes[i];
    const Op op = c.op;
    if (c.hidden) continue;
    // A file the run made and then moved over another, or deleted: a
    // temporary file, which is not mentioned once gone (a run killed before
    // it moved or deleted it leaves it behind, and then it is removed).
    if (op == Op::kCreate || op == Op::kReplace || op == Op::kDelete) {
      if (Step* k = earlier(c.of, c.index)) {
        k->temporary = true;
        if (op == Op::kDelete) c.hidden = true;
      }
    }
    const auto step = static_cast<uint32_t>(i);
    if (op == Op::kCreate || op == Op::kDelete)
      events.push_back({c.host, step, op == Op::kCreate});
    if (op == Op::kRename) {
      events.push_back({c.host, step, false});
      events.push_back({c.to, step, false});
    }
  }
  // Made again by the run, with no delete or rename of it between: the last
  // making is the one to undo.
  std::sort(events.begin(), events.end());
  for (size_t e = 0; e + 1 < events.size(); ++e)
    if (events[e].create && events[e + 1].create &&
        events[e + 1].path == events[e].path)
      changes[events[e].step].hidden = true;
  std::vector<Event>().swap(events);
  // What each replaced file held before the run, so that a file undone
  // already is known as such by every replace of it: the first replace of
  // the file says.
  std::unordered_map<uint64_t, int32_t> before_run;
  for (size_t i = 0; i < changes.size(); ++i) {
    Step& c = changes[i];
    if (c.hidden || c.op != Op::kReplace) continue;
    c.before_run =
        before_run.emplace(c.host, static_cast<int32_t>(i)).first->second;
  }
  return true;
}

// A change as undoing takes it: read again, with the marks of its folding.
bool ReadFolded(ManifestReader* manifest, const std::vector<Step>& steps,
                const Step& step, Json* change) {
  if (!manifest->ReadAt(step.offset, change)) return false;
  if (step.finished) (*change)["finished"] = true;
  if (step.temporary) (*change)["temporary"] = true;
  Json other;
  if (step.written >= 0) {
    if (!manifest->ReadAt(step.written, &other)) return false;
    (*change)["digest"] = Member(other, "digest");
    (*change)["size"] = Member(other, "size");
  } else if (step.progress >= 0) {
    if (!manifest->ReadAt(step.progress, &other)) return false;
    (*change)["progress_bytes"] = Member(other, "bytes");
    (*change)["progress_digest"] = Member(other, "digest");
  }
  if (step.before_run >= 0) {
    const Step& first = steps[static_cast<size_t>(step.before_run)];
    if (&first == &step) {
      (*change)["before_run_digest"] = Text(*change, "old_digest");
    } else {
      if (!manifest->ReadAt(first.offset, &other)) return false;
      (*change)["before_run_digest"] = Text(other, "old_digest");
    }
  }
  return true;
}

}  // namespace

bool SavedCopyPath(const std::string& directory, const Json& change,
                   std::string* path) {
  const std::string name = Text(change, "saved");
  const std::string digits = name.substr(std::min<size_t>(6, name.size()));
  if (name.compare(0, 6, "saved/") != 0 || digits.empty() ||
      digits.size() > kMaxSavedDigits ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *path = directory + "/" + name;
  return true;
}

bool ForEachChange(ManifestReader* manifest,
                   const std::function<void(const Json&)>& each) {
  std::vector<Step> steps;
  if (!FoldChanges(manifest, &steps)) return false;
  Json change;
  for (const Step& step : steps) {
    if (step.hidden) continue;
    if (!ReadFolded(manifest, steps, step, &change)) return false;
    each(change);
  }
  return true;
}

void MapRecordedDrives(const Json& head, d::DriveTable* drives,
                       std::vector<std::string>* unmapped) {
  const Json& list = Member(head, "drives");
  if (!list.is_array()) return;
  for (const Json& drive : list) {
    const std::string letter = Text(drive, "letter");
    if (letter.size() != 2 || letter[1] != ':' || letter[0] < 'A' ||
        letter[0] > 'Z')
      continue;
    std::vector<d::MediumSource> sources;
    const Json& items = Member(drive, "sources");
    for (const Json& item : items.is_array() ? items : Json::array()) {
      d::MediumSource source;
      source.path = Text(item, "path");
      source.image = Flag(item, "image");
      // A FAT image on C: to Z: was written by the run, and is again.
      source.writable = source.image && letter[0] >= 'C';
      source.label = Text(item, "label");
      if (!source.path.empty()) sources.push_back(source);
    }
    std::string err;
    bool mapped = false;
    if (sources.size() == 1 && !sources[0].image &&
        host::system::IsMissing(sources[0].path)) {
      std::vector<std::unique_ptr<d::Medium>> media;
      media.push_back(std::make_unique<d::DeferredDirectoryMedium>(
          sources[0].path, sources[0].label));
      mapped = drives->Insert(letter[0], std::move(media), &err);
    } else if (!sources.empty()) {
      mapped = d::MapDrive(drives, letter[0], sources, &err);
    }
    if (!mapped) unmapped->push_back(letter);
  }
}

bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               const UndoReport& report) {
  std::vector<Step> steps;
  if (!FoldChanges(manifest, &steps)) return false;
  if (host.read_through) host.read_through();
  Undoer undoer(host, manifest->head(), manifest->digest(), manifest_directory,
                dry_run, report);
  undoer.SetComplete(manifest->complete());
  // Directory dates go back last, each judged by the directory as it is
  // before anything is undone.
  for (Step& step : steps) {
    if (step.hidden || step.op != Op::kDirDate) continue;
    Json change;
    if (!manifest->ReadAt(step.offset, &change)) return false;
    undoer.NoteDirectoryDate(std::move(change));
    step.hidden = true;
  }
  const auto count = static_cast<uint32_t>(
      std::count_if(steps.begin(), steps.end(),
                    [](const Step& step) { return !step.hidden; }));

  // One thread reads the changes ahead of the undoing, in order, into a ring
  // of slots, and reads each file a change made (to check it against the
  // digest the record has for it) through drives of its own; this thread
  // takes the changes from the ring in the same order and undoes them, each
  // with the digest read ahead while its file is still the one read then
  // (RealTarget::Digest). The manifest is the reading thread's until the
  // pool ends.
  struct Slot {
    size_t step = 0;  // which of `steps`
    bool read = false;
    Json change;
    Hashed ahead;
  };
  std::vector<Slot> slots(kChangesAhead);
  std::unique_ptr<d::Drives> reading;  // the reading thread's drives
  bool no_reading = !host.reading_drives;
  const DigestKind kind = manifest->digest();
  install::files::OrderedPool pool(
      kChangesAhead, /*workers=*/1, [&](uint32_t k, unsigned) {
        Slot& slot = slots[k];
        slot.ahead.hashed = false;
        slot.read = ReadFolded(manifest, steps, steps[slot.step], &slot.change);
        if (!slot.read || no_reading || Text(slot.change, "op") != "create" ||
            !slot.change.contains("digest"))
          return;
        if (!reading) {
          reading = host.reading_drives();
          no_reading = !reading;
          if (no_reading) return;
        }
        HashAhead(reading.get(), Text(slot.change, "dos"), kind, &slot.ahead);
      });
  uint32_t submitted = 0;
  size_t next_step = steps.size();  // the changes are undone last first
  // Hands over the next changes once half the ring is free: one wake-up of
  // the reading thread for many changes.
  auto hand_over = [&](uint32_t taken) {
    const uint32_t free = kChangesAhead - (submitted - taken);
    if (free < kChangesAhead / 2 && submitted - taken > 0) return;
    const uint32_t more = std::min(free, count - submitted);
    if (more == 0) return;
    for (uint32_t item = submitted; item < submitted + more; ++item) {
      while (steps[--next_step].hidden) {
      }
      slots[item % kChangesAhead].step = next_step;
    }
    pool.Submit(submitted, more);
    submitted += more;
  };
  hand_over(0);
  // A drive's own directory, made on the run's first write to it, goes last:
  // everything in it is undone first.
  std::vector<Json> drives;
  for (uint32_t item = 0; item < count; ++item) {
    pool.Wait(item);
    Slot& slot = slots[item % kChangesAhead];
    if (!slot.read) return false;
    if (Text(slot.change, "op") == "drive")
      drives.push_back(std::move(slot.change));
    else
      undoer.Undo(slot.change, slot.ahead.hashed ? &slot.ahead : nullptr);
    hand_over(item + 1);
  }
  for (auto it = drives.rbegin(); it != drives.rend(); ++it) undoer.Undo(*it);
  undoer.RestoreDirectoryDates();
  return undoer.all_done();
}

bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               std::vector<UndoStep>* report) {
  return Uninstall(host, manifest, manifest_directory, dry_run,
                   [report](const UndoStep& step) { report->push_back(step); });
}

bool UninstallRecord(
    d::FileSystem* files,
    const std::function<host::Error(const std::string&)>& remove_directory,
    ManifestReader* manifest, const std::string& manifest_directory,
    bool dry_run, const UndoReport& report,
    std::function<bool(uint32_t handle)> recorded_elsewhere,
    std::function<void()> read_through) {
  d::DriveTable drives;
  std::vector<std::string> unmapped;
  MapRecordedDrives(manifest->head(), &drives, &unmapped);
  UndoHost host;
  host.unmapped = unmapped;
  host.drives = &drives;
  host.files = files;
  host.remove_directory = remove_directory;
  host.open_store = [](const std::string& path, std::string* err) {
    return p::ProgramList::Open(path, err);
  };
  host.recorded_elsewhere = std::move(recorded_elsewhere);
  host.read_through = std::move(read_through);
  // The reading thread maps the drives on host directories alone: a disk
  // image is read by one medium at a time.
  Json directories = Json::object();
  directories["drives"] = Json::array();
  const Json& recorded = Member(manifest->head(), "drives");
  for (const Json& drive : recorded.is_array() ? recorded : Json::array()) {
    const Json& sources = Member(drive, "sources");
    bool images = !sources.is_array();
    for (const Json& source : images ? Json::array() : sources)
      images = images || Flag(source, "image");
    if (!images) directories["drives"].push_back(drive);
  }
  host.reading_drives = [&directories]() -> std::unique_ptr<d::Drives> {
    auto table = std::make_unique<d::DriveTable>();
    std::vector<std::string> unmapped;
    MapRecordedDrives(directories, table.get(), &unmapped);
    return table;
  };
  return Uninstall(host, manifest, manifest_directory, dry_run, report);
}

}  // namespace install::record
