// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and listing recorded installations, and the mark of an undoing.
#include "install/record/installs.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "host/clock/clock.h"
#include "install/record/manifest_reader.h"

namespace install::record {
namespace {

namespace d = host::drives;

// Finds, lists and marks recorded runs, each a directory under the installs directory that holds a
// manifest. FindRecord turns an ID or a path into the manifest's path, and ListInstalls reads the
// manifests through and combines what they say with the undone mark. WriteUndoneMark and
// ReadUndoneMark share that mark's small JSON file. HandlesOfLaterRecords puts runs in order to
// learn which program-list handles belong to runs after a given one.
constexpr char kManifestName[] = "manifest.json";

// A failed Stat counts as no, here and in IsFile, so a missing path is neither a directory nor a
// file.
bool IsDirectory(d::FileSystem* files, const std::string& path) {
  d::FileStatus status;
  return files->Stat(path, &status).ok() && status.directory;
}

bool IsFile(d::FileSystem* files, const std::string& path) {
  d::FileStatus status;
  return files->Stat(path, &status).ok() && !status.directory;
}

// The control file's host path; on a disk image, its DOS path and the
// image ("A:\INSTALL.CTL on /home/me/disk1.img").
std::string ControlFile(const Json& manifest) {
  const Json& control = Member(manifest, "control_file");
  if (HasText(control, "host")) return Text(control, "host");
  const std::string dos = Text(control, "dos");
  const Json& drives = Member(manifest, "drives");
  // Without two characters there is no drive such as "A:" to look up, so the DOS path is returned
  // as it is.
  if (dos.size() < 2 || !drives.is_array()) return dos;
  for (const Json& drive : drives) {
    const Json& sources = Member(drive, "sources");
    if (Text(drive, "letter") == dos.substr(0, 2) && sources.is_array() &&
        !sources.empty())
      return dos + " on " + Text(sources.front(), "path");
  }
  return dos;
}

// The drive C: directory a manifest's head names.
std::string DriveC(const Json& manifest) {
  const Json& drives = Member(manifest, "drives");
  if (!drives.is_array()) return "";
  for (const Json& drive : drives) {
    if (Text(drive, "letter") != "C:") continue;
    // The host directory goes before the first source. A C: entry with neither is passed over, and
    // the result is empty if no other entry serves.
    if (HasText(drive, "host")) return Text(drive, "host");
    const Json& sources = Member(drive, "sources");
    if (sources.is_array() && !sources.empty())
      return Text(sources.front(), "path");
  }
  return "";
}

// Where a run stands among the runs: its start, then the number its
// directory got within that second ("-2", "-3", ...; none is 1).
std::pair<std::string, int64_t> RunOrder(const Json& head,
                                         const std::string& directory) {
  const std::string name = directory.substr(directory.find_last_of('/') + 1);
  // The search starts after the first dash, so only a second one introduces the number:
  // "20240102-030405-2" gives 2, and "20240102-030405" leaves n at 1. As a number, 10 comes after
  // 2, which it would not as text.
  const size_t dash = name.find('-', name.find('-') + 1);
  int64_t n = 1;
  if (dash != std::string::npos) n = std::atoll(name.c_str() + dash + 1);
  return {Text(head, "started"), n};
}

}  // namespace

bool FindRecord(d::FileSystem* files, const std::string& installs,
                const std::string& given, std::string* manifest,
                std::string* err) {
  if (given.empty()) {
    *err = "no record named";
    return false;
  }
  // An ID is a plain name: never a path that climbs out of the installs.
  const bool plain =
      given.find('/') == std::string::npos && given != "." && given != "..";
  // The ID is tried first, so a recorded run wins over a file or directory of the same name
  // relative to the working directory. A plain name that is no ID still falls through to the path
  // checks below.
  if (plain && !installs.empty() &&
      IsFile(files, installs + "/" + given + "/" + kManifestName)) {
    *manifest = installs + "/" + given + "/" + kManifestName;
    return true;
  }
  if (IsDirectory(files, given)) {
    // Trailing slashes go before the name is added, so "/x/run//" becomes "/x/run/manifest.json".
    // The size check keeps a lone "/" from becoming empty.
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += std::string("/") + kManifestName;
    if (!IsFile(files, path)) {
      *err = given + ": a directory without a " + kManifestName;
      return false;
    }
    *manifest = path;
    return true;
  }
  d::FileStatus status;
  host::Error e = files->Stat(given, &status);
  // Directories were dealt with above, so this is some other existing path. It is taken whatever
  // its name, and its contents are not checked here.
  if (!e) {
    *manifest = given;
    return true;
  }
  // A plain name is taken for an ID, anything else for a path.
  *err = plain ? "no recorded installation " + given +
                     (installs.empty() ? std::string() : " in " + installs)
               : given + ": " + e.text();
  return false;
}

// A mark that is missing, empty, unreadable or not a JSON object counts as not undone; only a mark
// that parses can change a run's state.
UndoneState ReadUndoneMark(d::FileSystem* files, const std::string& directory) {
  std::unique_ptr<d::File> file;
  if (files->OpenRead(directory + "/" + kUndoneMark, &file)) {
    return UndoneState::kNotUndone;
  }
  // Only the first 4096 bytes are read, ample for the two fields WriteUndoneMark writes. Anything
  // added to the mark must keep it within this size, or the cut text no longer parses and the run
  // reads as not undone.
  std::string text(4096, '\0');
  int64_t got = d::ReadFully(*file, text.data(), text.size());
  if (got <= 0) return UndoneState::kNotUndone;
  text.resize(static_cast<size_t>(got));
  // With exceptions off, bad text yields a discarded value, which the object check below turns
  // away.
  Json mark = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!mark.is_object()) return UndoneState::kNotUndone;
  return Flag(mark, "everything") ? UndoneState::kUndone : UndoneState::kPartly;
}

host::Error WriteUndoneMark(d::FileSystem* files, const std::string& directory,
                            bool everything) {
  Json mark = Json::object();
  mark["undone"] = host::clock::FormatLocalTime(host::clock::CalendarSeconds(),
                                                "%Y-%m-%d %H:%M:%S");
  mark["everything"] = everything;
  const std::string text = DumpRecord(mark) + "\n";
  const std::string path = directory + "/" + kUndoneMark;
  // The mark is written and synced under a temporary name and then put in place, so a failed write
  // leaves an earlier mark as it was. A leftover temporary file does not block a later try, as the
  // creation is not exclusive.
  const std::string temporary = path + ".new";
  std::unique_ptr<d::File> out;
  if (host::Error e = files->Create(temporary, /*exclusive=*/false, &out))
    return e;
  bool ok = out->Write(text.data(), text.size()) ==
                static_cast<int64_t>(text.size()) &&
            out->Sync();
  // The file is closed before it is renamed or removed.
  out.reset();
  host::Error e = ok ? files->Replace(temporary, path) : host::Error::kIo;
  if (e) (void)files->Remove(temporary);  // e is what counts
  return e;
}

std::vector<InstallSummary> ListInstalls(d::FileSystem* files,
                                         const std::string& installs) {
  std::vector<InstallSummary> found;
  std::vector<d::DirEntry> entries;
  // An installs directory that cannot be listed gives an empty list, not an error.
  if (installs.empty() || files->List(installs, &entries)) return found;
  for (const d::DirEntry& entry : entries) {
    // Hidden names: "." and "..", and a run's directory before its
    // manifest has its head (left by a run killed then, which changed
    // nothing).
    if (!entry.status.directory || entry.name[0] == '.') continue;
    const std::string directory = installs + "/" + entry.name;
    // Read through to its end: only that tells a record the run closed.
    ManifestReader reader(files);
    Json change;
    if (!reader.Open(directory + "/" + kManifestName)) continue;
    // The changes themselves are not needed here. The loop runs the reader to the end, after which
    // error() and complete() speak for the whole record; a record with an error is left out of the
    // list.
    while (reader.Next(&change)) {
    }
    if (!reader.error().empty()) continue;
    const Json& manifest = reader.head();
    const bool complete = reader.complete();
    InstallSummary summary;
    summary.id = entry.name;
    summary.time = Text(manifest, "started");
    // The mark outranks the record's own ending: a run that closed properly but was undone in part
    // is "partial". Without a mark, a run that never closed is "partial" as well, so the word
    // covers both cases.
    switch (ReadUndoneMark(files, directory)) {
      case UndoneState::kUndone:
        summary.state = "undone";
        break;
      case UndoneState::kPartly:
        summary.state = "partial";
        break;
      case UndoneState::kNotUndone:
        summary.state = complete ? "installed" : "partial";
        break;
    }
    summary.control = ControlFile(manifest);
    summary.drive_c = DriveC(manifest);
    found.push_back(summary);
  }
  // IDs are times, so name order is the order of the runs.
  std::sort(found.begin(), found.end(),
            [](const InstallSummary& a, const InstallSummary& b) {
              return a.time != b.time ? a.time < b.time : a.id < b.id;
            });
  return found;
}

// Collects the handles of groups and programs that later runs on the same store recorded as their
// own, so that undoing an earlier run can tell them from its own.
std::set<uint32_t> HandlesOfLaterRecords(d::FileSystem* files,
                                         const std::string& installs,
                                         const std::string& own_directory,
                                         const std::string& store) {
  std::set<uint32_t> handles;
  std::vector<d::DirEntry> entries;
  if (installs.empty() || files->List(installs, &entries)) return handles;
  ManifestReader own(files);
  // Without its own head there is no start to compare with, so no run can be called later and the
  // set stays empty.
  if (!own.Open(own_directory + "/" + kManifestName)) return handles;
  const auto own_order = RunOrder(own.head(), own_directory);
  for (const d::DirEntry& entry : entries) {
    const std::string directory = installs + "/" + entry.name;
    // Only a fully undone run is skipped. One undone in part may still have entries in the list,
    // so its handles count.
    if (!entry.status.directory || entry.name[0] == '.' ||
        directory == own_directory ||
        ReadUndoneMark(files, directory) == UndoneState::kUndone)
      continue;
    ManifestReader reader(files);
    // Handles mean something only within one store, so records of another are passed over. Runs of
    // equal order are not later either.
    if (!reader.Open(directory + "/" + kManifestName) ||
        Text(reader.head(), "program_list") != store ||
        RunOrder(reader.head(), directory) <= own_order)
      continue;
    Json change;
    // If reading stops early, as in the record of a killed run, the handles found up to there are
    // kept.
    while (reader.Next(&change)) {
      const std::string op = Text(change, "op");
      // A change without a handle reads as 0 and is dropped by the check below. The upper bound
      // there keeps the cast from wrapping: 4294967297 would otherwise become handle 1.
      const int64_t handle = Integer(change, "handle", 0);
      if ((op == "group" || op == "program") && handle > 0 &&
          handle <= static_cast<int64_t>(UINT32_MAX))
        handles.insert(static_cast<uint32_t>(handle));
    }
  }
  return handles;
}

// Both forms keep the order given. JSON leaves an unknown control file or drive as an empty
// string, while the text form prints "-" so that each line has all its columns. With no installs,
// JSON is still an array and the text is empty.
std::string FormatInstalls(const std::vector<InstallSummary>& installs,
                           bool json) {
  if (json) {
    Json list = Json::array();
    for (const InstallSummary& s : installs) {
      Json item = Json::object();
      item["id"] = s.id;
      item["time"] = s.time;
      item["state"] = s.state;
      item["control_file"] = s.control;
      item["drive_c"] = s.drive_c;
      list.push_back(item);
    }
    return DumpRecord(list) + "\n";
  }
  std::string text;
  for (const InstallSummary& s : installs)
    text += s.id + "  " + s.time + "  " + s.state + "  " +
            (s.control.empty() ? "-" : s.control) + "  " +
            (s.drive_c.empty() ? "-" : s.drive_c) + "\n";
  return text;
}

}  // namespace install::record
