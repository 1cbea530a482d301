// SPDX-License-Identifier: GPL-3.0-or-later
// The trial installation: the interpreter run unattended on drives that
// write to drive C: only, with a watch on what its file steps do.
#include "install/walk/trial.h"

#include <algorithm>
#include <map>
#include <memory>

#include "host/clock/clock.h"
#include "host/console/console.h"
#include "host/drives/directory_medium.h"
#include "host/profile/program_list.h"
#include "host/system/system.h"
#include "host/text/ascii.h"
#include "install/files/file_record.h"
#include "install/record/line_diff.h"
#include "install/runtime/end.h"
#include "install/runtime/main_flow.h"
#include "install/runtime/unattended.h"

namespace install::walk {
namespace {

using host::Error;
using host::drives::DirEntry;
using host::drives::File;
using host::drives::FileStatus;

constexpr int kDriveC = 3;

/// How the trial's end of the installer leaves the interpreter.
struct TrialEnd {
  int code;
};

// Gives one spelling to paths that name the same file, for use as a map key: "c:/app/a.txt" and
// "C:\APP\A.TXT" both become the latter. Callers make paths absolute first, as nothing here
// resolves a relative one.
std::string Key(const std::string& path) {
  std::string key = host::text::AsciiUpper(path);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

/// The drives of the trial: everything is read as mapped, but only drive
/// C: is written; a write anywhere else is refused as on a read-only disk.
class WritesToC : public host::drives::Drives {
 public:
  explicit WritesToC(host::drives::Drives& inner) : inner_(inner) {}

  Error OpenRead(const std::string& p, std::unique_ptr<File>* f) override {
    return inner_.OpenRead(p, f);
  }
  Error Create(const std::string& p, bool e,
               std::unique_ptr<File>* f) override {
    return OnC(p) ? inner_.Create(p, e, f) : Error::kReadOnly;
  }
  Error OpenReadWrite(const std::string& p, std::unique_ptr<File>* f) override {
    return OnC(p) ? inner_.OpenReadWrite(p, f) : Error::kReadOnly;
  }
  Error Stat(const std::string& p, FileStatus* s) override {
    return inner_.Stat(p, s);
  }
  Error List(const std::string& p, std::vector<DirEntry>* e) override {
    return inner_.List(p, e);
  }
  Error SetModTime(const std::string& p, int64_t t) override {
    return OnC(p) ? inner_.SetModTime(p, t) : Error::kReadOnly;
  }
  Error SetAttributes(const std::string& p, uint8_t a) override {
    return OnC(p) ? inner_.SetAttributes(p, a) : Error::kReadOnly;
  }
  Error Remove(const std::string& p) override {
    return OnC(p) ? inner_.Remove(p) : Error::kReadOnly;
  }
  Error Rename(const std::string& a, const std::string& b) override {
    // Both names must be on C:, since a rename changes the directory at either end.
    return OnC(a) && OnC(b) ? inner_.Rename(a, b) : Error::kReadOnly;
  }
  Error Replace(const std::string& a, const std::string& b) override {
    return OnC(a) && OnC(b) ? inner_.Replace(a, b) : Error::kReadOnly;
  }
  Error MakeDirectory(const std::string& p) override {
    return OnC(p) ? inner_.MakeDirectory(p) : Error::kReadOnly;
  }
  bool IsMapped(int drive) const override { return inner_.IsMapped(drive); }
  int CurrentDrive() const override { return inner_.CurrentDrive(); }
  bool SelectDrive(int drive) override { return inner_.SelectDrive(drive); }
  bool CurrentDirectory(int drive, std::string* path) const override {
    return inner_.CurrentDirectory(drive, path);
  }
  bool ChangeDirectory(const std::string& path) override {
    return inner_.ChangeDirectory(path);
  }
  bool VolumeLabel(int drive, std::string* label) override {
    return inner_.VolumeLabel(drive, label);
  }
  bool FreeSpace(int drive, host::drives::Allocation* allocation) override {
    return inner_.FreeSpace(drive, allocation);
  }
  void DiskPromptAnswered(int drive, const std::string& name,
                          const std::string& label) override {
    inner_.DiskPromptAnswered(drive, name, label);
  }
  bool HostPath(const std::string& path, std::string* host_path) override {
    return inner_.HostPath(path, host_path);
  }
  bool AbsolutePath(const std::string& path, std::string* absolute) override {
    return inner_.AbsolutePath(path, absolute);
  }
  bool Locate(const std::string& path,
              host::drives::Location* location) override {
    return inner_.Locate(path, location);
  }

 private:
  // A path the drives cannot place goes through, to fail there as it
  // would in an installation (no such drive, a name too long).
  bool OnC(const std::string& path) {
    std::string absolute;
    if (!inner_.AbsolutePath(path, &absolute)) return true;
    // The drive is read from the absolute form, so a relative path counts as being on C: when the
    // drives place it there.
    return absolute.size() >= 2 && host::text::AsciiUpper(absolute[0]) == 'C' &&
           absolute[1] == ':';
  }
  host::drives::Drives& inner_;
};

/// The whole text of a file on the drives; "" when there is none.
std::string ReadText(host::drives::Drives& drives, const std::string& path) {
  std::unique_ptr<File> file;
  // An Error counts as true when the call failed, so a file that cannot be opened gives the empty
  // string.
  if (drives.OpenRead(path, &file)) return std::string();
  std::string text;
  char buffer[8192];
  int64_t got;
  while ((got = file->Read(buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

/// A line of a text file as it reads: without its CR LF or LF.
std::string WithoutLineEnd(std::string line) {
  // Strips the whole run of CR and LF at the end, so "DEVICE=X" with CR LF becomes "DEVICE=X", and
  // a last line without a line end stays as it is.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

/// Listens to the file steps and the desktop of the trial.
class Watch : public FileWatch, public DesktopWatch {
 public:
  // All three are kept by reference and must live as long as the watch. RunTrial passes the
  // guarded drives, so the watch, too, can remove files only on C:.
  Watch(Context& context, host::drives::Drives& drives,
        const TrialOptions& options)
      : context_(context), drives_(drives), options_(options) {}

  // Notes the file before its copy runs. It becomes a result only if Files still finds it on the
  // drive at the end, so a copy that fails needs no entry taken back.
  void Copying(const std::string& source, const std::string& target,
               bool compressed) override {
    TrialFile file;
    file.package = Value("PACKAGE");
    drives_.VolumeLabel(StartDrive(), &file.label);
    file.source = source;
    drives_.AbsolutePath(source, &file.source);
    file.target = target;
    drives_.AbsolutePath(target, &file.target);
    file.kind = compressed ? FileKind::kCompressed : FileKind::kPlain;
    if (options_.progress) {
      FileStatus done;
      // The size of the previous target is added now, because only the start of a copy is
      // announced here. The first call therefore reports 1 file and 0 bytes, and the file being
      // started is in the count but not in the bytes.
      if (!writing_.empty() && !drives_.Stat(writing_, &done))
        bytes_ += done.size;
      options_.progress(++begun_, bytes_);
    }
    // Failed uses these two to remove the partial target and to name its source.
    writing_ = file.target;
    reading_ = file.source;
    Store(std::move(file));
  }

  void Listed(const std::string&,
              const std::vector<DirEntry>& entries) override {
    const script::SourceDisk* disk = CurrentDisk();
    if (!disk) return;
    // CheckNames compares EXCEPT patterns and SELECT names with this list; several listings of one
    // disk add up in it.
    for (const DirEntry& entry : entries)
      if (entry.name != "." && entry.name != "..")
        names_[disk].push_back(entry.name);
  }

  // Records the joining of one piece. The first piece passes its label and source on to the
  // target's entry; each later one only adds to them. Pieces from disks labelled ONE and TWO give
  // a single assembled file with the label "ONE+TWO".
  void Joined(const std::string& target, const std::string& piece) override {
    std::string whole = target, part = piece;
    drives_.AbsolutePath(target, &whole);
    drives_.AbsolutePath(piece, &part);
    TrialFile joined;
    auto it = index_.find(Key(part));
    if (it != index_.end() && !slots_[it->second].gone) {
      joined = slots_[it->second].file;
      // The piece is no longer a file of its own in the result, and a later copy to the same path
      // starts a new slot.
      slots_[it->second].gone = true;
    }
    // The kind is tested too: a file merely copied to this path before is replaced by the
    // assembled one instead of being extended.
    auto at = index_.find(Key(whole));
    if (at != index_.end() && !slots_[at->second].gone &&
        slots_[at->second].file.kind == FileKind::kAssembled) {
      TrialFile& file = slots_[at->second].file;
      file.label += "+" + joined.label;
      file.source += "+" + joined.source;
      return;
    }
    joined.package = Value("PACKAGE");
    joined.target = whole;
    joined.kind = FileKind::kAssembled;
    Store(std::move(joined));
  }

  void Omitted(const std::string& path, LeftOut what,
               const std::string& detail) override {
    std::string text;
    bool error = true;
    switch (what) {
      case LeftOut::kUnlistable:
        text = path + ": the directory cannot be listed (" + detail +
               "): the installation copies nothing of it";
        break;
      case LeftOut::kDotName:
        error = false;
        text = path + ": a name that begins with a dot is never installed";
        break;
      case LeftOut::kBadName:
        text = path + ": the name '" + detail +
               "' holds a path separator and cannot be written: the "
               "installation ends here";
        break;
      case LeftOut::kUnreadable:
        text = path + ": cannot be opened (" + detail +
               "): the installation ends here";
        break;
      case LeftOut::kMissingPiece:
        text = "ASSEMBLE piece " + path + " is not there: assembly of " +
               detail + " stops here";
        break;
    }
    // A missing piece is not tied to a disk; the other omissions carry the name, label and record
    // of the current one.
    Problem(error, text, what != LeftOut::kMissingPiece);
    // The copy error that follows is told by this.
    ends_told_ = what == LeftOut::kBadName || what == LeftOut::kUnreadable;
  }

  void Failed(int status, bool copying) override {
    // The omission before this one already said that the installation ends, so a second problem
    // for the same cause is held back.
    if (ends_told_) return;
    std::string text = files::FileStatusText(status);
    // A source that cannot be opened fails before its copy begins, and a
    // target that cannot be created was never written; a disk error is no
    // copy's.
    bool during_copy = copying && status != files::kSourceUnavailable &&
                       status != files::kTargetUnavailable;
    if (during_copy && !writing_.empty()) {
      // No partial file is left where the whole one was expected.
      (void)drives_.Remove(writing_);
      text = reading_ + ": " + text + "; the installation ends here";
    } else if (copying) {
      text = "the installation ends: " + text +
             (reading_.empty() ? "" : " (after " + reading_ + ")");
    } else {
      text = "a disk write failed (DISKERROR): the installation ends";
    }
    Problem(true, text, copying);
  }

  void BeforeProgramListChange() override {}
  void AfterProgramListChange() override {}
  void ProgramStarted(const std::string& dos_path,
                      const std::string& host_program) override {
    started_.emplace_back(dos_path, host_program);
  }

  /// The files still there at the end, with their sizes and dates.
  std::vector<TrialFile> Files() {
    // Each entry is checked against the drive, so files that are no longer there at the end drop
    // out. A path written twice keeps the place of its first copy.
    std::vector<TrialFile> files;
    for (Slot& slot : slots_) {
      FileStatus status;
      if (slot.gone || drives_.Stat(slot.file.target, &status)) continue;
      slot.file.size = status.size;
      slot.file.mtime = status.mtime;
      files.push_back(slot.file);
    }
    return files;
  }
  std::vector<TrialProblem>& problems() { return problems_; }
  std::map<const script::SourceDisk*, std::vector<std::string>>& names() {
    return names_;
  }
  std::vector<std::pair<std::string, std::string>>& started() {
    return started_;
  }

 private:
  // Slots are marked gone rather than erased, because index_ holds positions in slots_ that
  // erasing would shift.
  struct Slot {
    TrialFile file;
    bool gone = false;
  };

  // The installer's progress is read from its definitions, such as PACKAGE and DISK, as they stand
  // at the moment of the call; an undefined name gives an empty string.
  std::string Value(const char* name) {
    const script::Definition* d =
        script::FindDefinition(context_.state.script, name);
    return d ? d->value : std::string();
  }
  // Turns the first letter into a drive number: "A:" gives 1 and "B:" gives 2. Without a start
  // drive A: is assumed.
  int StartDrive() {
    return context_.state.start_drive.empty()
               ? 1
               : context_.state.start_drive[0] - 'A' + 1;
  }

  // The disk COPY asked for last, found by DISK in the running package.
  const script::SourceDisk* CurrentDisk() {
    std::string name = Value("DISK");
    const script::Package* p =
        script::FindPackage(context_.state.script, Value("PACKAGE"));
    for (const script::DiskSet* set = p ? p->disks : nullptr; set;
         set = set->next)
      if (const script::SourceDisk* disk =
              script::FindSourceDisk(set->disks, name))
        return disk;
    return nullptr;
  }

  // A second copy to the same target replaces the entry, so the file counts once, with the source
  // written last. After a join has used the entry up, a new slot is added and the index points to
  // that.
  void Store(TrialFile file) {
    std::string key = Key(file.target);
    auto it = index_.find(key);
    if (it != index_.end() && !slots_[it->second].gone) {
      slots_[it->second].file = std::move(file);
      return;
    }
    index_[key] = slots_.size();
    slots_.push_back({std::move(file), false});
  }

  void Problem(bool error, const std::string& text, bool of_disk) {
    TrialProblem problem;
    problem.error = error;
    problem.text = text;
    if (of_disk) {
      problem.disk = Value("DISK");
      drives_.VolumeLabel(StartDrive(), &problem.label);
      problem.record = CurrentDisk();
    }
    problems_.push_back(std::move(problem));
  }

  Context& context_;
  host::drives::Drives& drives_;
  const TrialOptions& options_;
  int64_t begun_ = 0;
  int64_t bytes_ = 0;
  std::vector<Slot> slots_;
  std::map<std::string, size_t> index_;
  std::string writing_;     ///< The target COPY writes now.
  std::string reading_;     ///< Its source.
  bool ends_told_ = false;  ///< The last omission ends the installation.
  std::vector<TrialProblem> problems_;
  std::map<const script::SourceDisk*, std::vector<std::string>> names_;
  std::vector<std::pair<std::string, std::string>> started_;
};

/// The system files a trial gives drive C:, empty: what the system-file
/// commands edit. WIN.INI goes into WINDIR's directory when that is on C:.
std::vector<std::string> SystemFiles(const script::Script& script) {
  std::vector<std::string> paths = {"C:\\CONFIG.SYS", "C:\\AUTOEXEC.BAT"};
  if (const script::Definition* d = script::FindDefinition(script, "WINDIR")) {
    // Upper case makes the drive test and the path uniform: "c:\windows" gives
    // "C:\WINDOWS\WIN.INI". A directory on another drive is left out, as the trial writes to C:
    // only.
    std::string dir = host::text::AsciiUpper(d->value);
    if (dir.size() >= 2 && dir[0] == 'C' && dir[1] == ':') {
      if (dir.back() != '\\') dir += '\\';
      paths.push_back(dir + "WIN.INI");
    }
  }
  return paths;
}

void MakeParents(host::drives::Drives& drives, const std::string& path) {
  // Starts after the "C:\" and makes a directory at each further backslash: for
  // C:\WINDOWS\SYSTEM\X first C:\WINDOWS, then C:\WINDOWS\SYSTEM. A directory that already exists
  // is no obstacle, so the results are dropped.
  for (size_t i = 3; i < path.size(); ++i)
    if (path[i] == '\\') (void)drives.MakeDirectory(path.substr(0, i));
}

}  // namespace

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kCompressed:
      return "compressed";
    case FileKind::kAssembled:
      return "assembled";
    default:
      return "plain";
  }
}

// Lends the context a console, answers, a clock, guarded drives and watches, runs the installer to
// its end and then reads the results from the watch and from drive C:. False means that the trial
// was not run, with the reason in *err; an installation that stops early still gives true, and its
// problems are in the result.
bool RunTrial(Context& context, host::drives::DriveTable& drives,
              const TrialOptions& options, TrialResult* result,
              std::string* err) {
  // C: must be free, because the trial inserts a directory of its own there.
  if (drives.IsMapped(kDriveC)) {
    *err = "drive C: is where the installation writes; it cannot be mapped";
    return false;
  }
  std::string scratch;
  if (Error e = host::system::MakeTemporaryDirectory(&scratch)) {
    *err = "no temporary directory: " + e.text();
    return false;
  }
  // Removes the scratch directory on every return. It is declared before the console, the watch
  // and the guarded drives, so those are destroyed first.
  struct Cleanup {
    std::string path;
    ~Cleanup() { host::system::RemoveTree(path); }
  } cleanup{scratch};
  // Without options.drive_c the installed files live in the scratch directory and vanish with it;
  // with it they remain in the directory given.
  std::string folder =
      options.drive_c.empty() ? scratch + "/C" : options.drive_c;
  if (host::system::IsSymbolicLink(folder)) {
    *err = folder +
           ": is a symbolic link; the files are written only inside the "
           "directory given";
    return false;
  }
  if (Error e = host::system::MakeDirectories(folder)) {
    *err = folder + ": " + e.text();
    return false;
  }
  std::vector<std::unique_ptr<host::drives::Medium>> media;
  media.push_back(host::drives::DirectoryMedium::Open(folder, "", err));
  if (!media.back() || !drives.Insert('C', std::move(media), err)) return false;

  UnattendedOptions answers_options;
  answers_options.packages = options.packages;
  answers_options.every_item = true;
  answers_options.trapped_ends_at_once = false;
  answers_options.start_media = options.start_media;
  std::string unsettled;
  answers_options.report = [&unsettled](const std::string& message) {
    unsettled = message;
  };
  UnattendedAnswers answers(std::move(answers_options));
  if (!answers.Check(context.state.script, err)) return false;

  WritesToC sandbox(drives);
  std::map<std::string, std::string> before;
  for (const std::string& path : SystemFiles(context.state.script)) {
    // The order matters: parents, then an empty file if none is there, then the text as it stands
    // before the installation. Stat returns an error for a missing file, so Create runs only then
    // and leaves existing content alone.
    MakeParents(sandbox, path);
    std::unique_ptr<File> file;
    FileStatus status;
    if (sandbox.Stat(path, &status) && !sandbox.Create(path, true, &file))
      file.reset();
    before[path] = ReadText(sandbox, path);
  }

  std::unique_ptr<host::console::Console> console =
      host::console::OpenHeadlessFromText("", "", err);
  if (!console) return false;
  Watch watch(context, sandbox, options);
  // Pauses return at once: nobody watches the screens.
  host::clock::SystemClock clock(true);
  // Kept for the end of the trial: clock and sandbox are locals, and the context must not point to
  // them after the return.
  host::clock::Clock* clock_before = context.clock;
  context.clock = &clock;
  host::drives::Drives* drives_before = context.drives;
  context.drives = &sandbox;
  context.console = console.get();
  context.answers = &answers;
  context.file_watch = &watch;
  context.desktop_watch = &watch;
  context.start_programs = false;
  // The program list is kept in the scratch directory and read back from there once the installer
  // has ended.
  context.profile_path = scratch + "/programs.db";
  if (context.program_directory.empty())
    context.program_directory = host::system::ProgramDirectory();
  if (context.state.saved_directory.empty())
    context.state.saved_directory = context.state.start_drive + "\\";
  // The end of the installer becomes an exception that unwinds the interpreter to the catch below,
  // with the code in TrialEnd. A plain return from RunInstaller gives the exit code directly.
  SetEndHook([](int code) { throw TrialEnd{code}; });
  // Started as with the Windows directory of WINDIR's own value, the usual
  // start of a product that edits win.ini.
  const script::Definition* windir =
      script::FindDefinition(context.state.script, "WINDIR");
  std::string windir_value = windir ? windir->value : std::string();
  try {
    result->exit_code = RunInstaller(context, windir ? &windir_value : nullptr);
  } catch (const TrialEnd& end) {
    result->exit_code = end.code;
  }
  // The hook must go before this function returns, because a TrialEnd thrown later would no longer
  // meet this catch.
  SetEndHook(nullptr);
  console->Finish();
  context.console = nullptr;
  context.answers = nullptr;
  context.file_watch = nullptr;
  context.desktop_watch = nullptr;

  result->files = watch.Files();
  result->problems = std::move(watch.problems());
  if (!unsettled.empty()) {
    TrialProblem problem;
    problem.text = unsettled;
    result->problems.push_back(problem);
  }
  result->started = std::move(watch.started());
  result->names = std::move(watch.names());
  for (const auto& [path, old_text] : before) {
    // Old and new text are compared line by line. An unchanged file gives no edits and is left
    // out; the edits are kept as they are and also flattened into single lines, the removed ones
    // of an edit before the added ones.
    SystemEdits file{path,
                     record::DiffLines(old_text, ReadText(sandbox, path))};
    if (file.edits.empty()) continue;
    for (const record::LineEdit& edit : file.edits) {
      for (const std::string& line : edit.removed)
        result->lines.push_back({path, false, WithoutLineEnd(line)});
      for (const std::string& line : edit.added)
        result->lines.push_back({path, true, WithoutLineEnd(line)});
    }
    result->edits.push_back(std::move(file));
  }
  if (!host::system::IsMissing(context.profile_path)) {
    std::string store_err;
    auto list =
        host::profile::ProgramList::Open(context.profile_path, &store_err);
    std::vector<host::profile::Titled> groups;
    if (list && list->Groups(&groups, &store_err))
      for (const host::profile::Titled& group : groups) {
        std::vector<host::profile::ProgramEntry> entries;
        if (list->Entries(group.handle, &entries, &store_err) !=
            host::profile::Status::kOk)
          continue;
        // An empty group is reported with blank program fields, except Main Group, which appears
        // only through its entries.
        if (entries.empty() && group.title != "Main Group")
          result->programs.push_back({group.title, "", ""});
        for (const host::profile::ProgramEntry& entry : entries)
          result->programs.push_back(
              {group.title, entry.program.title, entry.program.executable});
      }
  }
  context.drives = drives_before;
  context.clock = clock_before;
  return true;
}

}  // namespace install::walk
