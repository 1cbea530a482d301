// Undoing recorded changes. Each change is judged by what its file, line or
// entry holds now against what the record says the run left, so nothing
// that someone changed afterwards is ever overwritten or removed.
#include "install/record/uninstall.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "install/record/line_diff.h"
#include "install/record/sha256.h"

namespace install::record {
namespace {

namespace d = host::drives;
namespace p = host::profile;

// What a host file holds now.
struct Current {
  bool exists = false;
  bool readable = false;
  std::string content;
};

Current ReadCurrent(d::FileSystem* files, const std::string& path) {
  Current current;
  std::unique_ptr<d::File> file;
  int e = files->OpenRead(path, &file);
  if (e == ENOENT || e == ENOTDIR) return current;
  current.exists = true;
  if (e != 0) return current;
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
  std::string temporary = path + ".ctlinstall-undo";
  std::unique_ptr<d::File> out;
  files->Remove(temporary);
  if (int e = files->Create(temporary, /*exclusive=*/true, &out); e != 0) {
    *err = std::strerror(e);
    return false;
  }
  bool ok = out->Write(content.data(), content.size()) ==
                static_cast<int64_t>(content.size()) &&
            out->Sync();
  out.reset();
  int e = ok ? files->Replace(temporary, path) : EIO;
  if (e != 0) {
    files->Remove(temporary);
    *err = std::strerror(e);
    return false;
  }
  return true;
}

std::vector<LineEdit> EditsOf(const Json& change) {
  std::vector<LineEdit> edits;
  for (const Json& item : change.get("edits").items()) {
    LineEdit e;
    e.at = static_cast<size_t>(item.get("at").integer());
    for (const Json& line : item.get("removed").items())
      e.removed.push_back(line.str());
    for (const Json& line : item.get("added").items())
      e.added.push_back(line.str());
    e.section = item.get("section").str();
    if (item.get("before").is_string()) e.before = item.get("before").str();
    if (item.get("after").is_string()) e.after = item.get("after").str();
    edits.push_back(std::move(e));
  }
  return edits;
}

class Undoer {
 public:
  Undoer(const UndoHost& host, const std::string& directory, bool dry_run,
         std::vector<UndoStep>* report)
      : host_(host), directory_(directory), dry_(dry_run), report_(report) {}

  bool all_done() const { return all_done_; }

  void Undo(const Json& change, bool made_by_run) {
    const std::string op = change.get("op").str();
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
    else if (op == "start")
      Say(UndoOutcome::kNote,
          "started " + change.get("program").str() + " (nothing to take back)");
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

  void Create(const Json& c) {
    const std::string dos = c.get("dos").str(), host = c.get("host").str();
    Current now = ReadCurrent(host_.files, host);
    if (!now.exists) return Say(UndoOutcome::kAlready, "already gone " + dos);
    if (!now.readable) return Skip(dos, "cannot be read");
    if (Sha256Hex(now.content) != c.get("sha256").str())
      return Skip(dos, "changed since the installation");
    if (!dry_) {
      if (int e = host_.files->Remove(host); e != 0)
        return Skip(dos, std::strerror(e));
    }
    Did("remove", "removed", dos);
  }

  void Replace(const Json& c) {
    const std::string dos = c.get("dos").str(), host = c.get("host").str();
    Current now = ReadCurrent(host_.files, host);
    if (!now.exists) return Skip(dos, "no longer there");
    if (!now.readable) return Skip(dos, "cannot be read");
    std::string sha = Sha256Hex(now.content);
    if (sha == c.get("old_sha256").str())
      return Say(UndoOutcome::kAlready, "already as before " + dos);
    std::string err;
    if (sha == c.get("sha256").str()) {
      Current saved =
          ReadCurrent(host_.files, directory_ + "/" + c.get("saved").str());
      if (!saved.readable ||
          Sha256Hex(saved.content) != c.get("old_sha256").str())
        return Skip(dos, "its saved contents are missing or damaged");
      if (!dry_) {
        if (!WriteAtomically(host_.files, host, saved.content, &err))
          return Skip(dos, err);
        if (c.has("old_mtime"))
          host_.files->SetModTime(host, c.get("old_mtime").integer());
        if (c.has("old_attributes"))
          host_.files->SetAttributes(
              host, static_cast<uint8_t>(c.get("old_attributes").integer()));
      }
      return Did("restore", "restored", dos);
    }
    std::vector<LineEdit> edits = EditsOf(c);
    if (edits.empty()) return Skip(dos, "changed since the installation");
    // Changed since: take back the runs of lines that still read as the
    // run left them, keep the rest.
    std::vector<size_t> skipped;
    std::string undone = UndoEdits(now.content, edits, &skipped);
    if (skipped.size() < edits.size()) {
      if (!dry_ && !WriteAtomically(host_.files, host, undone, &err))
        return Skip(dos, err);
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
    const std::string dos = c.get("dos").str();
    if (made_by_run) return;  // the run's own file: nothing was lost
    Skip(dos, "deleted by the installation; its contents were not kept");
  }

  void Rename(const Json& c) {
    const std::string from = c.get("from").str(), to = c.get("to").str();
    const std::string from_host = c.get("from_host").str(),
                      to_host = c.get("to_host").str();
    d::FileStatus status;
    bool from_exists = host_.files->Stat(from_host, &status) == 0;
    bool to_exists = host_.files->Stat(to_host, &status) == 0;
    if (from_exists && !to_exists)
      return Say(UndoOutcome::kAlready, "already named " + from);
    if (from_exists || !to_exists)
      return Skip(to, "changed since the installation");
    if (!dry_) {
      if (int e = host_.files->Rename(to_host, from_host); e != 0)
        return Skip(to, std::strerror(e));
    }
    Did("rename", "renamed", to + " back to " + from);
  }

  void MakeDirectory(const Json& c) {
    const std::string dos = c.get("dos").str(), host = c.get("host").str();
    d::FileStatus status;
    if (host_.files->Stat(host, &status) != 0)
      return Say(UndoOutcome::kAlready, "already gone " + dos);
    if (!status.directory) return Skip(dos, "no longer a directory");
    if (dry_) {
      std::vector<d::DirEntry> entries;
      host_.files->List(host, &entries);
      // What the dry run would remove first does not count as left in it.
      if (!entries.empty() && !removed_before_.count(host))
        return Skip(dos, "not empty");
    } else if (int e = host_.remove_directory(host); e != 0) {
      return Skip(
          dos, e == ENOTEMPTY || e == EEXIST ? "not empty" : std::strerror(e));
    }
    Did("remove", "removed", "directory " + dos);
  }

  void ProgramItem(const Json& c, bool group) {
    std::string what =
        group ? "group " + c.get("group").str()
              : "entry " + c.get("title").str() + " of " + c.get("group").str();
    if (!host_.programs) return Skip(what, "the program list cannot be opened");
    std::string title = group ? c.get("group").str() : c.get("title").str();
    auto handle = static_cast<p::Handle>(c.get("handle").integer());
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
  std::string directory_;
  bool dry_;
  std::vector<UndoStep>* report_;
  bool all_done_ = true;

 public:
  std::set<std::string> removed_before_;  // dry run: directories emptied
};

}  // namespace

bool Uninstall(const UndoHost& host, const Json& manifest,
               const std::string& manifest_directory, bool dry_run,
               std::vector<UndoStep>* report) {
  const std::vector<Json>& changes = manifest.get("changes").items();
  // Where the run first made each file, and every path it wrote.
  std::map<std::string, size_t> first_made;
  std::set<std::string> written;
  for (size_t k = 0; k < changes.size(); ++k) {
    const std::string op = changes[k].get("op").str();
    const std::string path =
        changes[k].get(op == "rename" ? "to_host" : "host").str();
    if (op == "create" || op == "rename") first_made.emplace(path, k);
    if (op != "delete") written.insert(path);
  }
  Undoer undoer(host, manifest_directory, dry_run, report);
  for (size_t i = changes.size(); i-- > 0;) {
    const Json& change = changes[i];
    auto made = first_made.find(change.get("host").str());
    bool made_by_run = made != first_made.end() && made->second < i;
    // A dry run removes nothing, so a directory counts as empty when it
    // holds only what the run wrote into it.
    if (dry_run && change.get("op").str() == "mkdir") {
      std::vector<d::DirEntry> entries;
      const std::string dir = change.get("host").str();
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
