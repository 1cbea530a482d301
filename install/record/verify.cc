// SPDX-License-Identifier: GPL-3.0-or-later
// Verifying an installation: the state its changes left, in the order they
// were made, against the drives and the program list as they are now.
#include "install/record/verify.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "host/profile/program_list.h"
#include "host/profile/store_path.h"
#include "host/text/ascii.h"
#include "install/record/digest.h"
#include "install/record/file_hash.h"
#include "install/record/line_diff.h"
#include "install/record/uninstall.h"

namespace install::record {
namespace {

namespace d = host::drives;
namespace p = host::profile;

// What the run left at one place.
struct Left {
  enum Kind { kThere, kFile, kGone, kDirectory } kind = kThere;
  std::string dos;
  std::string digest;  // of a file; "" when unknown (its writing never ended)
  std::optional<uint8_t> attributes;
  // A text file the run edited line by line: its saved copy from before the
  // edits (a host path) and the edits.
  std::string saved;
  Json edits;
};

// Differing lines named for one file at most; the rest are counted.
constexpr size_t kMostLinesNamed = 20;

// A line as a difference shows it: without its line end, in quotes.
std::string Quoted(const std::string& line) {
  size_t end = line.find_last_not_of("\r\n");
  return "\"" + line.substr(0, end == std::string::npos ? 0 : end + 1) + "\"";
}

// The lines of a text file that differ from the text the run left, one
// difference each ("changed WHAT, line 3 in [Desktop]: ..."); false when
// that text cannot be had (no intact saved copy, edits that do not fit it,
// a file too large to compare by lines), and the file is named as changed.
bool ChangedLines(d::FileSystem* files, d::Drives* drives, DigestKind kind,
                  const Left& l, const std::string& what,
                  std::vector<std::string>* differences) {
  // The whole of a file of at most kMaxDiffBytes.
  auto read = [](d::FileSystem* from, const std::string& path,
                 std::string* text) {
    std::unique_ptr<d::File> file;
    if (from->OpenRead(path, &file) ||
        file->Size() > static_cast<int64_t>(kMaxDiffBytes))
      return false;
    text->resize(static_cast<size_t>(std::max<int64_t>(file->Size(), 0)));
    return d::ReadFully(*file, text->data(), text->size()) ==
           static_cast<int64_t>(text->size());
  };
  std::string before, left, now;
  if (l.saved.empty() || !read(files, l.saved, &before) ||
      !ApplyEdits(before, EditsFromJson(l.edits), &left) ||
      DigestHex(left, kind) != l.digest || !read(drives, l.dos, &now))
    return false;
  // Lines are numbered as the file reads now; a line gone by its number in
  // the text the run left.
  std::vector<std::string> lines;
  int64_t moved = 0;  // lines the edits before this one added, less removed
  for (const LineEdit& e : DiffLines(left, now)) {
    const std::string section = SectionOf(e);
    const std::string in = section.empty() ? "" : " in " + section;
    const size_t both = std::min(e.removed.size(), e.added.size());
    for (size_t k = 0; k < std::max(e.removed.size(), e.added.size()); ++k) {
      const int64_t line = static_cast<int64_t>(e.at + k) + 1;
      const std::string at =
          ", line " +
          std::to_string(k < both || k >= e.removed.size() ? line + moved
                                                           : line) +
          in;
      if (k < both)
        lines.push_back(at + ": " + Quoted(e.added[k]) +
                        ", the installation left " + Quoted(e.removed[k]));
      else if (k < e.removed.size())
        lines.push_back(at + " is gone: " + Quoted(e.removed[k]));
      else
        lines.push_back(at + " is new: " + Quoted(e.added[k]));
    }
    moved += static_cast<int64_t>(e.added.size()) -
             static_cast<int64_t>(e.removed.size());
  }
  if (lines.empty()) return false;
  for (size_t i = 0; i < lines.size() && i < kMostLinesNamed; ++i)
    differences->push_back("changed " + what + lines[i]);
  if (lines.size() > kMostLinesNamed)
    differences->push_back("changed " + what + ", and " +
                           std::to_string(lines.size() - kMostLinesNamed) +
                           " more lines");
  return true;
}

std::string Label(d::Drives* drives, const std::string& dos) {
  std::string host;
  return drives->HostPath(dos, &host) ? dos + " (" + host + ")" : dos;
}

// The absolute DOS path of a member, "" when it is on no drive (said once
// for each such path).
std::string Place(d::Drives* drives, const Json& c, const char* key,
                  std::vector<std::string>* differences) {
  std::string dos;
  if (!HasText(c, key)) return "";
  if (drives->AbsolutePath(Text(c, key), &dos)) return dos;
  const std::string line =
      "cannot check " + Text(c, key) + " (its drive " + "cannot be opened)";
  if (std::find(differences->begin(), differences->end(), line) ==
      differences->end())
    differences->push_back(line);
  return "";
}

}  // namespace

bool Verify(d::Drives* drives, d::FileSystem* files, ManifestReader* manifest,
            std::vector<std::string>* differences) {
  const DigestKind kind = manifest->digest();
  const std::string& path = manifest->path();
  const std::string directory = path.substr(0, path.find_last_of('/'));
  std::map<std::string, Left> left;  // by upper-case DOS path
  struct Item {
    bool group;
    std::string title, group_title;
  };
  std::map<p::Handle, Item> items;
  auto at = [&](const std::string& dos) -> Left& {
    Left& l = left[host::text::AsciiUpper(dos)];
    l.dos = dos;
    return l;
  };
  const bool read = ForEachChange(manifest, [&](const Json& c) {
    const std::string op = Text(c, "op");
    if (op == "create" || op == "replace") {
      const std::string dos = Place(drives, c, "dos", differences);
      if (dos.empty()) return;
      Left& l = at(dos);
      l.kind = Flag(c, "temporary") ? Left::kGone : Left::kFile;
      l.digest = Text(c, "digest");
      l.attributes.reset();
      l.saved.clear();
      l.edits = Json();
      if (Member(c, "edits").is_array() &&
          SavedCopyPath(directory, c, &l.saved))
        l.edits = Member(c, "edits");
    } else if (op == "delete") {
      const std::string dos = Place(drives, c, "dos", differences);
      if (!dos.empty()) at(dos).kind = Left::kGone;
    } else if (op == "rename") {
      const std::string from = Place(drives, c, "from", differences),
                        to = Place(drives, c, "to", differences);
      if (from.empty() || to.empty()) return;
      // A file from before the run moves with the digest it had then.
      Left moved = at(from);
      if (moved.kind == Left::kThere && HasText(c, "digest")) {
        moved.kind = Left::kFile;
        moved.digest = Text(c, "digest");
      }
      at(from).kind = Left::kGone;
      Left& target = at(to);
      target = moved;
      target.dos = to;
    } else if (op == "mkdir") {
      const std::string dos = Place(drives, c, "dos", differences);
      if (!dos.empty()) at(dos).kind = Left::kDirectory;
    } else if (op == "dir_date") {
      // A directory's date changes with every name made or removed in it,
      // by anyone: no difference worth reporting, and undoing leaves the
      // date of a directory changed since alone anyway.
    } else if (op == "attributes") {
      const std::string dos = Place(drives, c, "dos", differences);
      if (!dos.empty() && Member(c, "attributes").is_number_integer())
        at(dos).attributes =
            static_cast<uint8_t>(Integer(c, "attributes") & 0x27);
    } else if (op == "program" || op == "group" || op == "program_changed") {
      const int64_t handle = Integer(c, "handle", 0);
      const std::string title = op == "group" ? Text(c, "group")
                                : op == "program"
                                    ? Text(c, "title")
                                    : Text(Member(c, "new"), "title");
      if (handle > 0 && handle <= static_cast<int64_t>(p::kLastHandle))
        items[static_cast<p::Handle>(handle)] =
            Item{op == "group", title, Text(c, "group")};
    }
  });
  if (!read) return false;
  for (const auto& [key, l] : left) {
    const std::string what = Label(drives, l.dos);
    d::FileStatus status;
    const bool exists = drives->Stat(l.dos, &status).ok();
    switch (l.kind) {
      case Left::kGone:
        if (exists) differences->push_back("there again " + what);
        continue;
      case Left::kThere:
        if (!exists) {
          differences->push_back("missing " + what);
          continue;
        }
        break;
      case Left::kDirectory:
        if (!exists || !status.directory)
          differences->push_back("missing directory " + what);
        break;
      case Left::kFile: {
        if (!exists || status.directory) {
          differences->push_back("missing " + what);
          continue;
        }
        if (l.digest.empty()) break;
        std::unique_ptr<d::File> file;
        Digest digest(kind);
        bool read = drives->OpenRead(l.dos, &file).ok();
        char buffer[65536];
        int64_t got = 0;
        while (read && (got = file->Read(buffer, sizeof buffer)) > 0)
          digest.Update(buffer, static_cast<size_t>(got));
        if (!read || got < 0)
          differences->push_back("cannot read " + what);
        else if (digest.HexDigest() != l.digest &&
                 !ChangedLines(files, drives, kind, l, what, differences))
          differences->push_back("changed " + what);
        break;
      }
    }
    if (l.attributes && exists && (status.attributes & 0x27) != *l.attributes)
      differences->push_back("changed attributes of " + what);
  }
  if (!items.empty()) {
    const std::string store = Text(manifest->head(), "program_list");
    std::string err;
    std::unique_ptr<p::ProgramList> list;
    std::unique_ptr<d::File> file;
    std::string bytes;
    // Read through a copy in memory: verifying never writes the store.
    if (p::StoreExists(store) && p::CheckStorePath(store, &err) &&
        files->OpenRead(store, &file).ok()) {
      bytes.resize(static_cast<size_t>(std::max<int64_t>(file->Size(), 0)));
      if (d::ReadFully(*file, bytes.data(), bytes.size()) ==
          static_cast<int64_t>(bytes.size()))
        list = p::ProgramList::OpenImage(bytes, store, &err);
    }
    for (const auto& [handle, item] : items) {
      const std::string what =
          item.group ? "group " + item.title
                     : "entry " + item.title + " of " + item.group_title;
      bool there = false;
      if (list && item.group) {
        std::vector<p::Titled> groups;
        if (list->Groups(&groups, &err))
          for (const p::Titled& g : groups)
            there = there || (g.handle == handle && g.title == item.title);
      } else if (list) {
        p::ProgramEntry entry;
        there = list->GetProgram(handle, &entry, &err) == p::Status::kOk &&
                entry.program.title == item.title;
      }
      if (!there) differences->push_back("missing " + what);
    }
  }
  return differences->empty();
}

}  // namespace install::record
