// Undoing recorded changes. Each change is judged by what its file, line or
// entry holds now against what the record says the run left, so nothing
// that someone changed afterwards is ever overwritten or removed.
#include "install/record/uninstall.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "install/record/digest.h"
#include "install/record/line_diff.h"

namespace install::record {
namespace {

// Where a change's file lies for the undoing: its host path, or for a
// change inside a disk image, which has none, its DOS path (the UndoHost's
// files answer for the drives of such images).
const std::string& Where(const Json& c, const char* host_key,
                         const char* dos_key) {
  const std::string& host = Text(c, host_key);
  return host.empty() ? Text(c, dos_key) : host;
}

namespace d = host::drives;
namespace p = host::profile;

// The group a new program-list store is made with.
constexpr char kFirstGroup[] = "Main Group";

// What a host file holds now.
struct Current {
  bool exists = false;
  bool readable = false;
  std::string content;
};

// The digest of a host file, read in chunks; *exists false when there is
// none. False when it cannot be read.
bool HashCurrent(d::FileSystem* files, DigestKind kind, const std::string& path,
                 bool* exists, std::string* sha) {
  std::unique_ptr<d::File> file;
  host::Error e = files->OpenRead(path, &file);
  *exists = !(e == host::Error::kNotFound || e == host::Error::kNotADirectory);
  if (!*exists) return true;
  if (e) return false;
  Digest hash(kind);
  char buffer[65536];
  for (;;) {
    int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    hash.Update(buffer, static_cast<size_t>(got));
  }
  *sha = hash.HexDigest();
  return true;
}

Current ReadCurrent(d::FileSystem* files, const std::string& path) {
  Current current;
  std::unique_ptr<d::File> file;
  host::Error e = files->OpenRead(path, &file);
  if (e == host::Error::kNotFound || e == host::Error::kNotADirectory)
    return current;
  current.exists = true;
  if (e) return current;
  char buffer[65536];
  for (;;) {
    int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return current;
    if (got == 0) break;
    current.content.append(buffer, static_cast<size_t>(got));
  }
  current.readable = true;
  return current;
}

// Writes a whole file through a temporary one beside it and one atomic
// replace, as the installation itself rewrites files.
bool WriteAtomically(d::FileSystem* files, const std::string& path,
                     const std::string& content, std::string* err) {
  // A DOS path lies inside a disk image, where the name must be 8.3.
  bool dos = path.size() > 2 && path[1] == ':' && path[2] == '\\';
  std::string temporary =
      dos ? path.substr(0, path.rfind('\\') + 1) + "CTLUNDO.TMP"
          : path + ".ctlinstall-undo";
  std::unique_ptr<d::File> out;
  files->Remove(temporary);
  if (host::Error e = files->Create(temporary, /*exclusive=*/true, &out)) {
    *err = e.text();
    return false;
  }
  bool ok = out->Write(content.data(), content.size()) ==
                static_cast<int64_t>(content.size()) &&
            out->Sync();
  out.reset();
  host::Error e = ok ? files->Replace(temporary, path) : host::Error::kIo;
  if (e) {
    files->Remove(temporary);
    *err = e.text();
    return false;
  }
  return true;
}

class Undoer {
 public:
  Undoer(const UndoHost& host, DigestKind kind, const std::string& directory,
         bool dry_run, const UndoReport& report)
      : host_(host),
        kind_(kind),
        directory_(directory),
        dry_(dry_run),
        report_(report) {}

  bool all_done() const { return all_done_; }

  void Undo(const Json& change, bool made_by_run) {
    const std::string op = Text(change, "op");
    if (op == "create")
      Create(change);
    else if (op == "replace")
      Replace(change);
    else if (op == "delete")
      Delete(change, made_by_run);
    else if (op == "rename")
      Rename(change);
    else if (op == "mkdir")
      MakeDirectory(change);
    else if (op == "program" || op == "group")
      ProgramItem(change, op == "group");
    else if (op == "programs")
      ProgramsCommand(change);
    else if (op == "start")
      Say(UndoOutcome::kNote,
          "started " + Text(change, "program") + " (nothing to take back)");
    else
      Say(UndoOutcome::kSkipped,
          "skipped a change of a kind unknown here (" + op + ")");
  }

 private:
  void Say(UndoOutcome outcome, const std::string& text) {
    if (outcome == UndoOutcome::kSkipped) all_done_ = false;
    report_({outcome, text});
  }
  // "removed X" or, in a dry run, "would remove X".
  void Did(const char* verb, const char* past, const std::string& what) {
    Say(UndoOutcome::kDone,
        (dry_ ? std::string("would ") + verb : std::string(past)) + " " + what);
  }
  void Skip(const std::string& what, const std::string& why) {
    Say(UndoOutcome::kSkipped, "skipped " + what + " (" + why + ")");
  }

  // What a file holds now; in a dry run, as the undoing so far would have
  // left it.
  Current Now(const std::string& host) {
    auto it = overlay_.find(host);
    if (it == overlay_.end()) return ReadCurrent(host_.files, host);
    Current current;
    if (it->second) {
      current.exists = current.readable = true;
      current.content = *it->second;
    }
    return current;
  }
  bool Exists(const std::string& host) {
    auto it = overlay_.find(host);
    if (it != overlay_.end()) return it->second.has_value();
    d::FileStatus status;
    return host_.files->Stat(host, &status).ok();
  }
  // A dry run notes what a file would hold after a step.
  void WouldHold(const std::string& host, std::optional<std::string> content) {
    if (dry_) overlay_[host] = std::move(content);
  }

  void Create(const Json& c) {
    const std::string dos = Text(c, "dos"), host = Where(c, "host", "dos");
    if (host.empty()) return Skip(dos, "not on a host directory");
    bool exists = false, readable = false;
    std::string sha;
    if (auto it = overlay_.find(host); it != overlay_.end()) {
      exists = readable = it->second.has_value();
      if (exists) sha = DigestHex(*it->second, kind_);
    } else {
      readable = HashCurrent(host_.files, kind_, host, &exists, &sha);
    }
    if (!exists) {
      if (Flag(c, "temporary")) return;
      return Say(UndoOutcome::kAlready, "already gone " + dos);
    }
    WouldHold(host, std::nullopt);
    if (!c.contains("digest")) {
      // The run ended while it was writing the file: what it holds is the
      // run's unfinished work.
      if (!dry_) {
        if (host::Error e = host_.files->Remove(host))
          return Skip(dos, e.text());
      }
      return Did("remove", "removed",
                 dos + " (the installation ended while writing it)");
    }
    if (!readable) return Skip(dos, "cannot be read");
    if (sha != Text(c, "digest"))
      return Skip(dos, "changed since the installation");
    if (!dry_) {
      if (host::Error e = host_.files->Remove(host)) return Skip(dos, e.text());
    }
    Did("remove", "removed", dos);
  }

  void Replace(const Json& c) {
    const std::string dos = Text(c, "dos"), host = Where(c, "host", "dos");
    if (host.empty()) return Skip(dos, "not on a host directory");
    Current now = Now(host);
    if (!now.exists) return Skip(dos, "no longer there");
    if (!now.readable) return Skip(dos, "cannot be read");
    std::string sha = DigestHex(now.content, kind_);
    if (sha == Text(c, "old_digest")) {
      // As before this change; a rewrite to the same text still gave it a
      // new date.
      if (!dry_ && c.contains("old_mtime"))
        host_.files->SetModTime(host, Integer(c, "old_mtime"));
      return Say(UndoOutcome::kAlready, "already as before " + dos);
    }
    // As before the run (undone already), or a rewrite that changed nothing.
    if (sha == Text(c, "before_run_digest") ||
        Text(c, "digest") == Text(c, "old_digest"))
      return Say(UndoOutcome::kAlready, "already as before " + dos);
    std::string err;
    // A replace without the hash of what was written was cut short by the
    // end of the run: the file holds the run's unfinished work.
    bool unfinished = !c.contains("digest");
    if (sha == Text(c, "digest") || unfinished) {
      Current saved =
          ReadCurrent(host_.files, directory_ + "/" + Text(c, "saved"));
      if (!saved.readable ||
          DigestHex(saved.content, kind_) != Text(c, "old_digest"))
        return Skip(dos, "its saved contents are missing or damaged");
      if (!dry_) {
        if (!WriteAtomically(host_.files, host, saved.content, &err))
          return Skip(dos, err);
        if (c.contains("old_mtime"))
          host_.files->SetModTime(host, Integer(c, "old_mtime"));
        if (c.contains("old_attributes"))
          host_.files->SetAttributes(
              host, static_cast<uint8_t>(Integer(c, "old_attributes")));
      }
      WouldHold(host, saved.content);
      return Did("restore", "restored",
                 unfinished ? dos + " (the installation ended while writing it)"
                            : dos);
    }
    std::vector<LineEdit> edits = EditsFromJson(Member(c, "edits"));
    if (edits.empty()) return Skip(dos, "changed since the installation");
    // Changed since: take back the runs of lines that still read as the
    // run left them, keep the rest.
    std::vector<size_t> skipped;
    std::string undone = UndoEdits(now.content, edits, &skipped);
    if (skipped.size() < edits.size()) {
      if (!dry_ && !WriteAtomically(host_.files, host, undone, &err))
        return Skip(dos, err);
      WouldHold(host, undone);
      Did("take back", "took back",
          std::to_string(edits.size() - skipped.size()) + " of " +
              std::to_string(edits.size()) + " edits of " + dos);
    }
    for (size_t k : skipped) {
      std::string where =
          edits[k].section.empty()
              ? std::string()
              : " in " + edits[k].section.substr(
                             0, edits[k].section.find_first_of("\r\n"));
      Skip("lines of " + dos + where, "changed since the installation");
    }
  }

  void Delete(const Json& c, bool made_by_run) {
    const std::string dos = Text(c, "dos");
    if (made_by_run) return;  // the run's own file: nothing was lost
    Skip(dos, "deleted by the installation; its contents were not kept");
  }

  void Rename(const Json& c) {
    const std::string from = Text(c, "from"), to = Text(c, "to");
    const std::string from_host = Where(c, "from_host", "from"),
                      to_host = Where(c, "to_host", "to");
    bool from_exists = Exists(from_host), to_exists = Exists(to_host);
    if (from_exists && !to_exists)
      return Say(UndoOutcome::kAlready, "already named " + from);
    if (from_exists || !to_exists)
      return Skip(to, "changed since the installation");
    if (!dry_) {
      if (host::Error e = host_.files->Rename(to_host, from_host))
        return Skip(to, e.text());
    }
    if (dry_) {
      Current moved = Now(to_host);
      if (moved.readable) WouldHold(from_host, moved.content);
      WouldHold(to_host, std::nullopt);
    }
    Did("rename", "renamed", to + " back to " + from);
  }

  void MakeDirectory(const Json& c) {
    const std::string dos = Text(c, "dos"), host = Where(c, "host", "dos");
    d::FileStatus status;
    if (!host_.files->Stat(host, &status).ok())
      return Say(UndoOutcome::kAlready, "already gone " + dos);
    if (!status.directory) return Skip(dos, "no longer a directory");
    if (dry_) {
      std::vector<d::DirEntry> entries;
      host_.files->List(host, &entries);
      // What the dry run would remove first does not count as left in it.
      if (!entries.empty() && !removed_before_.count(host))
        return Skip(dos, "not empty");
    } else if (host::Error e = host_.remove_directory(host)) {
      return Skip(dos, e == host::Error::kNotEmpty || e == host::Error::kExists
                           ? std::string("not empty")
                           : e.text());
    }
    Did("remove", "removed", "directory " + dos);
  }

  // A command that may have changed the program list, cut short by the end
  // of the run before it recorded what it added: everything with a later
  // handle than the list had before it is the run's.
  // The frame of a command that may have changed the program list: what a
  // command cut short added, and a store that the command made.
  void ProgramsCommand(const Json& c) {
    if (!Flag(c, "finished")) UnrecordedPrograms(c);
    if (HasText(c, "new_store")) NewStore(Text(c, "new_store"));
  }

  // A store the run made goes again when it holds no more than it was made
  // with.
  void NewStore(const std::string& path) {
    const std::string what = "the program list " + path;
    d::FileStatus status;
    if (!host_.files->Stat(path, &status).ok())
      return Say(UndoOutcome::kAlready, "already gone " + what);
    if (!host_.programs) return Skip(what, "it cannot be opened");
    std::string err;
    std::vector<p::Titled> groups;
    std::vector<p::ProgramEntry> entries;
    bool pristine = host_.programs->Groups(&groups, &err) &&
                    groups.size() == 1 && groups[0].title == kFirstGroup;
    // In a dry run the entries still stand that the undoing would remove.
    if (pristine && host_.programs->Entries(groups[0].handle, &entries, &err) ==
                        p::Status::kOk)
      for (const p::ProgramEntry& entry : entries)
        pristine = pristine && dry_ && seen_.count(entry.handle);
    if (!pristine) return Skip(what, "it holds entries added since");
    if (!dry_) {
      if (host::Error e = host_.files->Remove(path))
        return Skip(what, e.text());
    }
    Did("remove", "removed", what);
  }

  void UnrecordedPrograms(const Json& c) {
    if (!host_.programs)
      return Skip("program entries added as the installation ended",
                  "the program list cannot be opened");
    auto last = static_cast<p::Handle>(Integer(c, "last_handle"));
    std::string err;
    std::vector<p::Titled> groups;
    if (!host_.programs->Groups(&groups, &err))
      return Skip("program entries added as the installation ended", err);
    std::vector<std::pair<Json, bool>> found;  // entries first, then groups
    for (const p::Titled& group : groups) {
      std::vector<p::ProgramEntry> entries;
      host_.programs->Entries(group.handle, &entries, &err);
      for (const p::ProgramEntry& entry : entries) {
        if (entry.handle <= last || seen_.count(entry.handle)) continue;
        Json item = Json::object();
        item["group"] = group.title;
        item["title"] = entry.program.title;
        item["handle"] = static_cast<int64_t>(entry.handle);
        found.push_back({item, false});
      }
    }
    for (const p::Titled& group : groups) {
      if (group.handle <= last || seen_.count(group.handle) ||
          group.title == kFirstGroup)
        continue;
      Json item = Json::object();
      item["group"] = group.title;
      item["handle"] = static_cast<int64_t>(group.handle);
      found.push_back({item, true});
    }
    for (const auto& [item, group] : found) ProgramItem(item, group);
  }

  void ProgramItem(const Json& c, bool group) {
    seen_.insert(static_cast<p::Handle>(Integer(c, "handle")));
    std::string what =
        group ? "group " + Text(c, "group")
              : "entry " + Text(c, "title") + " of " + Text(c, "group");
    if (!host_.programs) return Skip(what, "the program list cannot be opened");
    std::string title = group ? Text(c, "group") : Text(c, "title");
    auto handle = static_cast<p::Handle>(Integer(c, "handle"));
    std::string err;
    p::Status status;
    if (dry_) {
      p::ProgramEntry entry;
      status =
          group ? (host_.programs->IsGroup(handle, &err) ? p::Status::kOk
                                                         : p::Status::kNotFound)
                : host_.programs->GetProgram(handle, &entry, &err);
      if (status == p::Status::kOk && !group && entry.program.title != title)
        status = p::Status::kNotFound;
    } else {
      status = host_.programs->RemoveItem(handle, title, &err);
    }
    switch (status) {
      case p::Status::kOk:
        return Did("remove", "removed", what);
      case p::Status::kNotFound:
        return Say(UndoOutcome::kAlready, "already gone " + what);
      case p::Status::kInvalid:
        return Skip(what, "it holds entries added since");
      default:
        return Skip(what, err);
    }
  }

  const UndoHost& host_;
  DigestKind kind_;
  std::string directory_;
  bool dry_;
  const UndoReport& report_;
  bool all_done_ = true;
  std::set<p::Handle> seen_;  // program-list items dealt with
  // Dry run: files as the steps so far would have left them (none: gone).
  std::map<std::string, std::optional<std::string>> overlay_;

 public:
  std::set<std::string> removed_before_;  // dry run: directories emptied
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
  kFailed,
  kProgramsDone
};

struct Step {
  int64_t offset = 0;       // the change's line in the manifest
  int64_t written = -1;     // the line of its "written" completion
  uint64_t host = 0;        // key of its host path ("from_host" of a rename)
  uint64_t to = 0;          // key of a rename's "to_host"
  int64_t index = 0;        // its place in the manifest's changes
  int64_t of = -1;          // "of_change" of a delete, "from_change" otherwise
  int32_t before_run = -1;  // a replace: the first replace of its file
  Op op = Op::kOther;
  bool hidden = false, finished = false, temporary = false;
};

Op OpOf(const std::string& op) {
  static const std::pair<const char*, Op> kOps[] = {
      {"create", Op::kCreate}, {"replace", Op::kReplace},
      {"delete", Op::kDelete}, {"rename", Op::kRename},
      {"mkdir", Op::kMkdir},   {"written", Op::kWritten},
      {"failed", Op::kFailed}, {"programs_done", Op::kProgramsDone}};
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
    if (op == Op::kFailed || op == Op::kProgramsDone || op == Op::kWritten) {
      // Changes that did not happen count for nothing.
      Step* k = earlier(change, index);
      if (!k) continue;
      if (op == Op::kFailed) k->hidden = true;
      if (op == Op::kProgramsDone) k->finished = true;
      if (op == Op::kWritten && (k->op == Op::kCreate || k->op == Op::kReplace))
        k->written = manifest->offset();
      continue;
    }
    Step step;
    step.offset = manifest->offset();
    step.index = index;
    step.op = op;
    step.of = Integer(c, op == Op::kDelete ? "of_change" : "from_change", -1);
    step.host = PathKey(op == Op::kRename ? Where(c, "from_host", "from")
                                          : Where(c, "host", "dos"));
    step.to = PathKey(Where(c, "to_host", "to"));
    changes.push_back(step);
  }
  if (!manifest->error().empty()) return false;
  std::unordered_map<uint64_t, size_t> last_create;  // host path -> change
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
    if (op == Op::kCreate) {
      // Made again by the run: the last making is the one to undo.
      auto last = last_create.find(c.host);
      if (last != last_create.end()) changes[last->second].hidden = true;
      last_create[c.host] = i;
    } else if (op == Op::kDelete) {
      last_create.erase(c.host);
    } else if (op == Op::kRename) {
      last_create.erase(c.host);
      last_create.erase(c.to);
    }
  }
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

// Sorted keys, for lookups among many paths in little memory.
bool Holds(const std::vector<uint64_t>& keys, uint64_t key) {
  return std::binary_search(keys.begin(), keys.end(), key);
}

}  // namespace

bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               const UndoReport& report) {
  std::vector<Step> changes;
  if (!FoldChanges(manifest, &changes)) return false;
  // Where the run first made each file, and (for a dry run) every path it
  // wrote.
  std::vector<std::pair<uint64_t, size_t>> first_made;
  std::vector<uint64_t> written;
  for (size_t k = 0; k < changes.size(); ++k) {
    const Step& c = changes[k];
    if (c.hidden) continue;
    const uint64_t path = c.op == Op::kRename ? c.to : c.host;
    if (c.op == Op::kCreate || c.op == Op::kRename)
      first_made.emplace_back(path, k);
    if (dry_run && c.op != Op::kDelete) written.push_back(path);
  }
  // Sorted by path, then place: the first of each path is its first making.
  std::sort(first_made.begin(), first_made.end());
  std::sort(written.begin(), written.end());
  Undoer undoer(host, manifest->digest(), manifest_directory, dry_run, report);
  Json change;
  for (size_t i = changes.size(); i-- > 0;) {
    if (changes[i].hidden) continue;
    if (!ReadFolded(manifest, changes, changes[i], &change)) return false;
    auto made =
        std::lower_bound(first_made.begin(), first_made.end(),
                         std::pair<uint64_t, size_t>(changes[i].host, 0));
    bool made_by_run = changes[i].op != Op::kRename &&
                       made != first_made.end() &&
                       made->first == changes[i].host && made->second < i;
    // A dry run removes nothing, so a directory counts as empty when it
    // holds only what the run wrote into it.
    if (dry_run && Text(change, "op") == "mkdir") {
      std::vector<d::DirEntry> entries;
      const std::string dir = Where(change, "host", "dos");
      const char* separator = Text(change, "host").empty() ? "\\" : "/";
      host.files->List(dir, &entries);
      bool only_ours = true;
      for (const d::DirEntry& entry : entries)
        only_ours =
            only_ours && Holds(written, PathKey(dir + separator + entry.name));
      if (only_ours) undoer.removed_before_.insert(dir);
    }
    undoer.Undo(change, made_by_run);
  }
  return undoer.all_done();
}

bool Uninstall(const UndoHost& host, ManifestReader* manifest,
               const std::string& manifest_directory, bool dry_run,
               std::vector<UndoStep>* report) {
  return Uninstall(host, manifest, manifest_directory, dry_run,
                   [report](const UndoStep& step) { report->push_back(step); });
}

}  // namespace install::record
