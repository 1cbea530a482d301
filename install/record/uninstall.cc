// Undoing recorded changes. Each change is judged by what its file, line or
// entry holds now against what the record says the run left, so nothing
// that someone changed afterwards is ever overwritten or removed.
#include "install/record/uninstall.h"

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "install/record/digest.h"
#include "install/record/line_diff.h"
#include "install/record/manifest.h"

namespace install::record {
namespace {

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
         bool dry_run, std::vector<UndoStep>* report)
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
    report_->push_back({outcome, text});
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
    const std::string dos = Text(c, "dos"), host = Text(c, "host");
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
    const std::string dos = Text(c, "dos"), host = Text(c, "host");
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
    const std::string from_host = Text(c, "from_host"),
                      to_host = Text(c, "to_host");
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
    const std::string dos = Text(c, "dos"), host = Text(c, "host");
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
  std::vector<UndoStep>* report_;
  bool all_done_ = true;
  std::set<p::Handle> seen_;  // program-list items dealt with
  // Dry run: files as the steps so far would have left them (none: gone).
  std::map<std::string, std::optional<std::string>> overlay_;

 public:
  std::set<std::string> removed_before_;  // dry run: directories emptied
};

std::vector<Json> FoldChanges(const Json& recorded) {
  std::vector<Json> changes;
  if (recorded.is_array()) changes.assign(recorded.begin(), recorded.end());
  std::vector<bool> hidden(changes.size(), false);
  // What is no object is no change; marks are added to changes as objects.
  for (size_t i = 0; i < changes.size(); ++i)
    if (!changes[i].is_object()) hidden[i] = true;
  auto earlier = [&](const Json& c, const char* key, size_t i, size_t* k) {
    int64_t at = Integer(c, key, -1);
    if (at < 0 || static_cast<size_t>(at) >= i ||
        !changes[static_cast<size_t>(at)].is_object())
      return false;
    *k = static_cast<size_t>(at);
    return true;
  };
  // Changes that did not happen go first, so that they count for nothing.
  for (size_t i = 0; i < changes.size(); ++i) {
    size_t k = 0;
    if (Text(changes[i], "op") != "failed") continue;
    hidden[i] = true;
    if (earlier(changes[i], "change", i, &k)) hidden[k] = true;
  }
  std::map<std::string, size_t> last_create;  // host path -> change
  for (size_t i = 0; i < changes.size(); ++i) {
    Json& c = changes[i];
    const std::string op = Text(c, "op");
    size_t k = 0;
    if (hidden[i]) continue;
    if (op == "programs_done") {
      hidden[i] = true;
      if (earlier(c, "change", i, &k)) changes[k]["finished"] = true;
      continue;
    }
    if (op == "written") {
      hidden[i] = true;
      const std::string target =
          earlier(c, "change", i, &k) ? Text(changes[k], "op") : std::string();
      if (target == "create" || target == "replace") {
        changes[k]["digest"] = Member(c, "digest");
        changes[k]["size"] = Member(c, "size");
      }
      continue;
    }
    // A file the run made and then moved over another, or deleted: a
    // temporary file, which is not mentioned once gone (a run killed before
    // it moved or deleted it leaves it behind, and then it is removed).
    if ((op == "create" || op == "replace") && earlier(c, "from_change", i, &k))
      changes[k]["temporary"] = true;
    if (op == "delete" && earlier(c, "of_change", i, &k)) {
      changes[k]["temporary"] = true;
      hidden[i] = true;
    }
    const std::string path = Text(c, "host");
    if (op == "create") {
      // Made again by the run: the last making is the one to undo.
      auto last = last_create.find(path);
      if (last != last_create.end()) hidden[last->second] = true;
      last_create[path] = i;
    } else if (op == "delete") {
      last_create.erase(path);
    } else if (op == "rename") {
      last_create.erase(Text(c, "from_host"));
      last_create.erase(Text(c, "to_host"));
    }
  }
  // What each replaced file held before the run, so that a file undone
  // already is known as such by every replace of it.
  std::map<std::string, std::string> before_run;
  std::vector<Json> kept;
  for (size_t i = 0; i < changes.size(); ++i) {
    if (hidden[i]) continue;
    Json& c = changes[i];
    if (Text(c, "op") == "replace") {
      auto first = before_run.emplace(Text(c, "host"), Text(c, "old_digest"));
      c["before_run_digest"] = first.first->second;
    }
    kept.push_back(std::move(c));
  }
  return kept;
}

}  // namespace

bool Uninstall(const UndoHost& host, const Json& manifest,
               const std::string& manifest_directory, bool dry_run,
               std::vector<UndoStep>* report) {
  const std::vector<Json> changes = FoldChanges(Member(manifest, "changes"));
  // Where the run first made each file, and every path it wrote.
  std::map<std::string, size_t> first_made;
  std::set<std::string> written;
  for (size_t k = 0; k < changes.size(); ++k) {
    const std::string op = Text(changes[k], "op");
    const std::string path =
        Text(changes[k], op == "rename" ? "to_host" : "host");
    if (op == "create" || op == "rename") first_made.emplace(path, k);
    if (op != "delete") written.insert(path);
  }
  Undoer undoer(host, ManifestDigest(manifest), manifest_directory, dry_run,
                report);
  for (size_t i = changes.size(); i-- > 0;) {
    const Json& change = changes[i];
    auto made = first_made.find(Text(change, "host"));
    bool made_by_run = made != first_made.end() && made->second < i;
    // A dry run removes nothing, so a directory counts as empty when it
    // holds only what the run wrote into it.
    if (dry_run && Text(change, "op") == "mkdir") {
      std::vector<d::DirEntry> entries;
      const std::string dir = Text(change, "host");
      host.files->List(dir, &entries);
      bool only_ours = true;
      for (const d::DirEntry& entry : entries)
        only_ours = only_ours && written.count(dir + "/" + entry.name);
      if (only_ours) undoer.removed_before_.insert(dir);
    }
    undoer.Undo(change, made_by_run);
  }
  return undoer.all_done();
}

}  // namespace install::record
