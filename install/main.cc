// SPDX-License-Identifier: GPL-3.0-or-later
// ctlinstall: the full-screen installer. Wires the host (drives, console,
// clock) to the runtime and runs the control file of the start drive.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/clock/clock.h"
#include "host/console/console.h"
#include "host/console/key_recorder.h"
#include "host/drives/deferred_medium.h"
#include "host/drives/drive_mapping.h"
#include "host/drives/drive_table.h"
#include "host/profile/program_list.h"
#include "host/profile/store_path.h"
#include "host/system/system.h"
#include "host/text/ascii.h"
#include "install/files/copy_engine.h"
#include "install/record/desktop_record.h"
#include "install/record/file_hash.h"
#include "install/record/installs.h"
#include "install/record/manifest.h"
#include "install/record/manifest_reader.h"
#include "install/record/recording_drives.h"
#include "install/record/uninstall.h"
#include "install/record/verify.h"
#include "install/runtime/context.h"
#include "install/runtime/end.h"
#include "install/runtime/main_flow.h"
#include "install/runtime/unattended.h"
#include "version.h"

namespace {

// Parses the command line and then either undoes a recorded installation or runs a new one. For a
// new one, main builds the drive table, loads the control file through it, puts a recording layer
// over the drives and sets the end hook before the installer runs. Drives, clock, console and
// record belong to main, and the runtime reaches them through pointers in the context. They have
// to outlive the run, which ends inside the hook with exit, while main's frame still stands.
constexpr int kUsageError = 2;

constexpr char kHelpFooter[] =
    "Exit codes:\n"
    "  0   normal end, also when the installer was left early on purpose\n"
    "  1   install.ctl cannot be opened, or the system version is too old\n"
    "  2   usage error, unusable terminal, bad keys file, keys ran out, or\n"
    "      unattended answers that do not settle a question\n"
    "  10  a file copy or a disk write failed\n"
    "--uninstall and --verify: 0 everything undone or as installed, 1 "
    "something\n"
    "skipped, refused or different, 2 a record that cannot be used.\n"
    "\n"
    "A keys file holds key names (ENTER, ESC, F1, DOWN...), \"text\", single\n"
    "characters and RAW:cc:ss tokens; see KEYS FILES in ctlinstall(1).\n"
    "The control-file language is described in install.ctl(5).\n"
    "Manual: man ctlinstall";

// The directories of drives the installer made, as the user spelled them,
// told when it ends, after the screen is given back.
std::vector<std::pair<char, std::string>> made_drives;

// Runs as an exit handler, so it prints whether the program ends through exit or by a return from
// main. made_drives is set up before main starts and is therefore destroyed only after this
// handler has run.
void TellMadeDrives() {
  for (const auto& [letter, path] : made_drives)
    fprintf(stderr, "ctlinstall: created directory %s for drive %c:\n",
            path.c_str(), letter);
}

// The record of the run, once it is set up: a drive directory made on the
// first write is one of the run's changes.
install::record::ManifestWriter* run_record = nullptr;

void RecordMadeDrive(char letter, const std::string& host_path) {
  if (!run_record) return;
  install::record::Json change = install::record::Json::object();
  change["op"] = "drive";
  change["letter"] = std::string(1, letter) + ":";
  change["host"] = host_path;
  (void)run_record->Record(std::move(change));  // its failure is kept
}

void NoteMadeDrive(char letter, const std::string& path) {
  if (made_drives.empty()) host::system::AtExit(TellMadeDrives);
  made_drives.emplace_back(letter, path);
}

std::string DefaultDriveC() {
  return host::system::BaseDirectoryPath(host::system::BaseDirectory::kData) +
         "/ctlinstall/drive_c";
}

// $XDG_STATE_HOME/ctlinstall/installs, or ~/.local/state/...; a relative
// XDG directory is ignored. "" when neither gives a place.
std::string InstallsDirectory() {
  const std::string base =
      host::system::BaseDirectoryOrNone(host::system::BaseDirectory::kState);
  return base.empty() ? base : base + "/ctlinstall/installs";
}

// Packs MAJOR.MINOR into one word, major in the high byte: 10.30 becomes 10 * 256 + 30 = 2590. On
// failure the word keeps its old value.
bool ParseVersion(const std::string& text, uint16_t* word) {
  unsigned major = 0, minor = 0;
  char extra;
  // The %c is there to catch trailing text: 10.30 fills two fields, while 10.30x or 10.30.1 fills
  // three and 10 alone fills one, so anything but two is refused.
  if (sscanf(text.c_str(), "%u.%u%c", &major, &minor, &extra) != 2 ||
      major > 255 || minor > 255)
    return false;
  *word = static_cast<uint16_t>(major << 8 | minor);
  return true;
}

[[noreturn]] void UsageError(const std::string& message) {
  fprintf(stderr, "ctlinstall: %s\n", message.c_str());
  fprintf(stderr, "Try 'ctlinstall --help' for more information.\n");
  host::system::Exit(kUsageError);
}

// A source the user named that is not there: one line, for a command line
// that is well formed but points at nothing.
[[noreturn]] void MissingSource(char letter, const std::string& path) {
  fprintf(stderr, "ctlinstall: --drive %c: %s: no such file or directory\n",
          letter, path.c_str());
  host::system::Exit(kUsageError);
}

// Names that only an image file would carry; such a path is never taken
// for a directory to be made.
bool LooksLikeImage(const std::string& path) {
  size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  std::string ext = host::text::AsciiUpper(path.substr(dot + 1));
  for (const char* image : {"IMG", "IMA", "IMD", "ISO", "VFD", "DSK", "FLP"})
    if (ext == image) return true;
  return false;
}

// Says on standard error what the installer looked for and where, when the
// control file of the start drive cannot be read: the run ends with exit
// code 1 and no screen, so this line is all the user gets.
void TellNoControlFile(
    host::drives::Drives& drives, const std::string& start_drive,
    const std::vector<std::pair<char, std::vector<host::drives::MediumSource>>>&
        maps) {
  const char letter = start_drive[0];
  std::unique_ptr<host::drives::File> file;
  host::Error error = drives.OpenRead(start_drive + "\\INSTALL.CTL", &file);
  if (error == host::Error::kNoDrive) {
    fprintf(stderr,
            "ctlinstall: no INSTALL.CTL: drive %c: is not mapped (--drive "
            "%c:=SOURCE maps it)\n",
            letter, letter);
    return;
  }
  // The host place of the drive's root: the medium inserted first.
  std::string place;
  for (const auto& [mapped, sources] : maps)
    if (mapped == letter && !sources.empty())
      place = host::system::AbsolutePath(sources.front().path);
  if (place.empty() && !drives.HostPath(start_drive + "\\", &place))
    place = "?";
  std::string why = error == host::Error::kNotFound ? "no such file"
                    : error                         ? error.text()
                            : "it cannot be read to its end";
  fprintf(stderr, "ctlinstall: %s INSTALL.CTL at the root of %c: (%s: %s)\n",
          error == host::Error::kNotFound ? "no" : "cannot read", letter,
          place.c_str(), why.c_str());
}

// What the manifest says about the run besides its changes: the control
// file (DOS path, host path, digest), the drive mapping and the program
// list the run adds to.
install::record::Json RecordHead(
    install::Context& context,
    const std::vector<std::pair<char, std::vector<host::drives::MediumSource>>>&
        maps,
    const std::string& store) {
  using install::record::Json;
  host::drives::Drives& drives = *context.drives;
  Json head = Json::object();
  Json control = Json::object();
  std::string dos = context.state.start_drive + "\\INSTALL.CTL", host;
  drives.AbsolutePath(dos, &dos);
  control["dos"] = dos;
  if (drives.HostPath(dos, &host)) control["host"] = host;
  std::string digest;
  int64_t size = 0;
  if (install::record::HashFile(&drives, dos, &digest, &size))
    control["digest"] = digest;
  head["control_file"] = control;
  Json mapping = Json::array();
  for (const auto& [letter, sources] : maps) {
    Json drive = Json::object();
    drive["letter"] = std::string(1, letter) + ":";
    Json list = Json::array();
    for (const host::drives::MediumSource& source : sources) {
      Json item = Json::object();
      item["path"] = host::system::AbsolutePath(source.path);
      if (source.image) item["image"] = true;
      if (!source.label.empty()) item["label"] = source.label;
      list.push_back(item);
    }
    drive["sources"] = list;
    std::string root;
    if (drives.HostPath(std::string(1, letter) + ":\\", &root))
      drive["host"] = root;
    mapping.push_back(drive);
  }
  head["drives"] = mapping;
  head["program_list"] = store;
  return head;
}

// The manifest of a record given by ID, directory or manifest path; false
// (and the message said) when there is none.
bool FindRecord(host::drives::FileSystem* files, const std::string& given,
                std::string* path) {
  std::string err;
  if (install::record::FindRecord(files, InstallsDirectory(), given, path,
                                  &err))
    return true;
  fprintf(stderr, "ctlinstall: %s\n", err.c_str());
  return false;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A record a person named, its head read.
struct OpenedRecord {
  host::drives::HostFileSystem files;
  install::record::ManifestReader manifest{&files};
  std::string path;
};

// False (and the message said) when the record cannot be found or its head
// cannot be read.
bool OpenRecord(const std::string& given, OpenedRecord* record) {
  if (!FindRecord(&record->files, given, &record->path)) return false;
  if (record->manifest.Open(record->path)) return true;
  fprintf(stderr, "ctlinstall: %s\n", record->manifest.error().c_str());
  return false;
}

// Reads the changes of an opened record through once, then goes back to the
// first; false (and the message said) when the record is damaged.
bool ReadThrough(OpenedRecord* record) {
  install::record::Json change;
  while (record->manifest.Next(&change)) {
  }
  if (record->manifest.error().empty() && record->manifest.Rewind())
    return true;
  fprintf(stderr, "ctlinstall: %s\n", record->manifest.error().c_str());
  return false;
}

// ctlinstall --uninstall ID [--dry-run]: one line per change, exit 0 when
// everything was undone, 1 when something was skipped or refused, 2 when the
// record cannot be used.
int Uninstall(const std::string& given, bool dry_run) {
  namespace r = install::record;
  OpenedRecord record;
  // The undoing reads the changes through itself before it changes anything.
  if (!OpenRecord(given, &record)) return kUsageError;
  host::drives::HostFileSystem& files = record.files;
  r::ManifestReader& manifest = record.manifest;
  const std::string directory = DirectoryOf(record.path);
  if (r::ReadUndoneMark(&files, directory) == r::UndoneState::kUndone) {
    // A damaged record is said to be one even when it was undone.
    if (!ReadThrough(&record)) return kUsageError;
    printf("already undone: %s\n", directory.c_str());
    return 0;
  }
  auto read_through = [&manifest] {
    if (!manifest.complete())
      printf(
          "note: the installation of this record did not finish; undoing "
          "what it recorded\n");
  };
  // What later runs made in the program list is theirs: read from their
  // records only when this one has a command cut short.
  std::optional<std::set<uint32_t>> others;
  auto recorded_elsewhere = [&](uint32_t handle) {
    if (!others)
      others =
          r::HandlesOfLaterRecords(&files, InstallsDirectory(), directory,
                                   r::Text(manifest.head(), "program_list"));
    return others->count(handle) != 0;
  };
  // Each line printed as it comes: a record of many files makes a long
  // report.
  bool all = r::UninstallRecord(
      &files, host::system::RemoveEmptyDirectory, &manifest, directory, dry_run,
      [](const r::UndoStep& step) { printf("%s\n", step.text.c_str()); },
      recorded_elsewhere, read_through);
  fflush(stdout);
  if (!manifest.error().empty()) {
    fprintf(stderr, "ctlinstall: %s\n", manifest.error().c_str());
    return kUsageError;
  }
  if (!dry_run) {
    // The record stays, marked undone: undoing again says so.
    if (host::Error e = r::WriteUndoneMark(&files, directory, all))
      fprintf(stderr, "ctlinstall: %s/%s: %s\n", directory.c_str(),
              r::kUndoneMark, e.text().c_str());
  }
  return all ? 0 : 1;
}

// ctlinstall --verify ID: one line per difference, exit 0 when there is
// none, 1 otherwise, 2 when the record cannot be used.
int Verify(const std::string& given) {
  namespace r = install::record;
  OpenedRecord record;
  if (!OpenRecord(given, &record) || !ReadThrough(&record)) return kUsageError;
  host::drives::HostFileSystem& files = record.files;
  r::ManifestReader& manifest = record.manifest;
  host::drives::DriveTable drives;
  std::vector<std::string> unmapped;
  r::MapRecordedDrives(manifest.head(), &drives, &unmapped);
  std::vector<std::string> differences;
  bool same = r::Verify(&drives, &files, &manifest, &differences);
  for (const std::string& line : differences) printf("%s\n", line.c_str());
  fflush(stdout);
  if (!manifest.error().empty()) {
    fprintf(stderr, "ctlinstall: %s\n", manifest.error().c_str());
    return kUsageError;
  }
  return same ? 0 : 1;
}

// ctlinstall --list [--json].
int List(bool json) {
  host::drives::HostFileSystem files;
  fputs(install::record::FormatInstalls(
            install::record::ListInstalls(&files, InstallsDirectory()), json)
            .c_str(),
        stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Installs the product described by install.ctl on the root of the start "
      "drive.\n\nDrives: A: is the current directory and C: is "
      "$XDG_DATA_HOME/ctlinstall/drive_c unless --drive maps them. A SOURCE is "
      "a directory (optionally DIR@LABEL) or a disk image (FAT12/FAT16, "
      "ImageDisk or ISO 9660, told by content); several sources "
      "make a removable drive whose disks are changed at each disk prompt. A "
      "missing directory that is a drive's only source is created when "
      "something is first written to it; any other missing source is an "
      "error, as is a missing start drive.",
      "ctlinstall"};
  std::vector<std::string> positionals;
  std::string start = "A:\\INSTALL.EXE";
  std::vector<std::string> drive_options;
  std::vector<std::string> env_options;
  std::string keys_path, screens_path, os_version, profile;
  std::string log_path, record_keys_path, uninstall_path, verify_id;
  bool no_pause = false, dry_run = false, unattended = false;
  bool list = false, json = false;
  install::UnattendedOptions answers;
  app.add_option("WINDIR", positionals,
                 "Windows directory; becomes WINDIR when install.ctl defines "
                 "it (further arguments are ignored)")
      ->type_name("WINDIR");
  app.footer(kHelpFooter);
  app.set_version_flag("--version", "ctlinstall " CTL_VERSION,
                       "Print the version and exit");
  app.add_option("--start", start,
                 "DOS path the installer was started under; its drive is the "
                 "start drive (default A:\\INSTALL.EXE)")
      ->type_name("DOSPATH");
  app.add_option("--drive", drive_options,
                 "Map a drive: L:=SOURCE[,SOURCE...] (repeatable)")
      ->type_name("L:=SOURCE")
      ->allow_extra_args(false);
  app.add_option("--keys", keys_path,
                 "Run headless: read keys from FILE instead of the terminal")
      ->type_name("FILE");
  auto* screens = app.add_option(
      "--screens", screens_path,
      "Headless: append a dump of the screen to FILE before each key read, "
      "at each pause (after a line PAUSE S) and at the end");
  screens->type_name("FILE");
  app.add_flag("--no-pause", no_pause, "Make every pause return at once");
  app.add_option("--env", env_options,
                 "Set a variable of the installer's own environment, such as "
                 "PATH or TEMP (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  app.add_option(
         "--os-version", os_version,
         "Operating-system version to report, MAJOR.MINOR (default 10.30)")
      ->type_name("X.Y");
  app.add_option("--profile", profile,
                 "Desktop program-list store (default "
                 "$XDG_CONFIG_HOME/ctlinstall/profile.db)")
      ->type_name("FILE");
  app.add_option("--log", log_path,
                 "Append one line per change made (time, change, DOS and host "
                 "path) to FILE")
      ->type_name("FILE");
  auto* record_keys = app.add_option(
      "--record-keys", record_keys_path,
      "Terminal: append every key read to FILE as keys-file tokens, so "
      "that --keys FILE replays the installation");
  record_keys->type_name("FILE");
  app.add_option("--uninstall", uninstall_path,
                 "Undo a recorded installation: its ID (see --list), its "
                 "directory or its manifest.json")
      ->type_name("ID");
  auto* dry = app.add_flag(
      "--dry-run", dry_run,
      "With --uninstall: print what undoing would print and change nothing");
  app.add_flag("--list", list,
               "List the recorded installations: ID, time, state, control "
               "file, drive C:");
  auto* json_flag =
      app.add_flag("--json", json, "With --list: one JSON array instead");
  app.add_option("--verify", verify_id,
                 "Compare what a recorded installation left with what is "
                 "there now; exit 1 when something differs")
      ->type_name("ID");
  auto* unattended_flag = app.add_flag(
      "--unattended", unattended,
      "Run without a user: answer every question by meaning (--package, "
      "--set, --select; the default otherwise); a question they cannot "
      "settle ends the run with exit code 2");
  auto* package_option =
      app.add_option("--package", answers.packages,
                     "With --unattended: install the package NAME (any case; "
                     "* for all; repeatable)")
          ->type_name("NAME")
          ->allow_extra_args(false);
  auto* set_option =
      app.add_option("--set", answers.values,
                     "With --unattended: the value definition NAME gets where "
                     "the installer asks for it (DIR, FINDDIR, GETDRIVE; "
                     "repeatable)")
          ->type_name("NAME=VALUE")
          ->allow_extra_args(false);
  auto* select_option =
      app.add_option("--select", answers.selections,
                     "With --unattended: the items marked in the SELECT, "
                     "SELECT1 or INIMENU named NAME, by title; * all, none "
                     "when empty (repeatable)")
          ->type_name("NAME=ITEM[,ITEM...]")
          ->allow_extra_args(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    UsageError(e.what());
  }
  for (const CLI::Option* option : {package_option, set_option, select_option})
    if (option->count() > 0 && !unattended)
      UsageError(std::string(option->get_name()) + " needs --unattended");
  if (unattended && !keys_path.empty())
    UsageError(std::string(unattended_flag->get_name()) +
               " answers by meaning; it cannot go with --keys");
  if (unattended && !record_keys_path.empty())
    UsageError(std::string(record_keys->get_name()) +
               " records a terminal run; it cannot go with --unattended");
  if (!screens_path.empty() && keys_path.empty() && !unattended)
    UsageError(std::string(screens->get_name()) +
               " needs --keys or --unattended");
  if (!record_keys_path.empty() && !keys_path.empty())
    UsageError(std::string(record_keys->get_name()) +
               " records a terminal run; it cannot go with --keys");
  // An option where the ID goes (--uninstall --dry-run ID) is not taken for
  // a record of that name: a record's directory of such a name is given as
  // ./NAME.
  for (const std::string* id : {&uninstall_path, &verify_id})
    if (id->size() > 1 && (*id)[0] == '-')
      UsageError((id == &uninstall_path ? "--uninstall" : "--verify") +
                 std::string(" takes an ID, a record's directory or its "
                             "manifest, not the option ") +
                 *id + "; give options before it or after the ID");
  if (dry_run && uninstall_path.empty())
    UsageError(std::string(dry->get_name()) + " needs --uninstall");
  if (json && !list)
    UsageError(std::string(json_flag->get_name()) + " needs --list");
  if (int(list) + int(!uninstall_path.empty()) + int(!verify_id.empty()) > 1)
    UsageError("--list, --uninstall and --verify go one at a time");
  if (!uninstall_path.empty()) return Uninstall(uninstall_path, dry_run);
  if (!verify_id.empty()) return Verify(verify_id);
  if (list) return List(json);

  // The program-list store is checked before anything is drawn or copied,
  // and handed on to every program started from here (progent adds to the
  // same list). The default place is made on first use.
  std::string store = host::profile::StorePath(profile);
  std::string store_err;
  if (store != host::profile::ProgramList::DefaultPath() &&
      !host::profile::CheckStorePath(store, &store_err)) {
    fprintf(stderr, "ctlinstall: %s %s\n",
            profile.empty() ? "CTLINSTALL_PROFILE:" : "--profile:",
            store_err.c_str());
    return kUsageError;
  }
  host::profile::ExportStorePath(store);

  install::InstallOutOfMemoryHandler();
  // A write past the file-size limit is reported as a full disk is.
  host::system::FailWritesPastTheSizeLimit();
  auto context = std::make_unique<install::Context>();
  context->program_directory = host::system::ProgramDirectory();
  context->profile_path = profile;
  context->keys_path = keys_path;
  if (!os_version.empty() && !ParseVersion(os_version, &context->os_version))
    UsageError("--os-version: expected MAJOR.MINOR, got '" + os_version + "'");
  for (const std::string& e : env_options) {
    size_t eq = e.find('=');
    if (eq == std::string::npos || eq == 0)
      UsageError("--env: expected NAME=VALUE, got '" + e + "'");
    std::string name = host::text::AsciiUpper(e.substr(0, eq));
    context->environment[name] = e.substr(eq + 1);
  }

  // Drives: the defaults first, then what --drive maps.
  host::drives::DriveTable drives;
  std::string err;
  bool mapped[26] = {false};
  std::vector<std::pair<char, std::vector<host::drives::MediumSource>>> maps;
  for (const std::string& d : drive_options) {
    char letter;
    std::vector<host::drives::MediumSource> sources;
    if (!host::drives::ParseMapping(d, &letter, &sources, &err))
      UsageError("--drive " + d + ": " + err);
    maps.emplace_back(letter, std::move(sources));
    mapped[letter - 'A'] = true;
  }
  if (!mapped[0]) {
    host::drives::MediumSource cwd;
    cwd.path = ".";
    maps.insert(maps.begin(), {'A', {cwd}});
  }
  const char start_letter = start.size() > 1 && start[1] == ':'
                                ? host::text::AsciiUpper(start[0])
                                : 'A';
  for (auto& [letter, sources] : maps) {
    // A missing directory that is a drive's only source is made when
    // something is first written to it, so that --drive C:=./target works on
    // a fresh machine and a run that writes nothing leaves nothing behind.
    // The user is told when the installer ends. The start drive must hold
    // the control file, and a name like an image's is a mistyped image, so
    // either missing is an error.
    for (const host::drives::MediumSource& source : sources)
      if (!source.image && host::system::IsMissing(source.path) &&
          (sources.size() > 1 || letter == start_letter ||
           LooksLikeImage(source.path)))
        MissingSource(letter, source.path);
    if (sources.size() == 1 && !sources[0].image &&
        host::system::IsMissing(sources[0].path)) {
      std::vector<std::unique_ptr<host::drives::Medium>> media;
      media.push_back(std::make_unique<host::drives::DeferredDirectoryMedium>(
          sources[0].path, sources[0].label,
          [letter = letter, given = sources[0].path](const std::string& made) {
            NoteMadeDrive(letter, given);
            RecordMadeDrive(letter, made);
          }));
      if (!drives.Insert(letter, std::move(media), &err))
        UsageError("--drive " + std::string(1, letter) + ": " + err);
      continue;
    }
    if (!host::drives::MapDrive(&drives, letter, sources, &err))
      UsageError("--drive " + std::string(1, letter) + ": " + err);
  }
  if (!mapped[2]) {
    // The default drive C: is made when something is first written to it,
    // so that a run that writes nothing leaves nothing behind.
    std::vector<std::unique_ptr<host::drives::Medium>> c;
    c.push_back(std::make_unique<host::drives::DeferredDirectoryMedium>(
        DefaultDriveC(), "",
        [](const std::string& made) { RecordMadeDrive('C', made); }));
    // The record names the default drive C: like a mapped one.
    host::drives::MediumSource source;
    source.path = DefaultDriveC();
    maps.emplace_back('C', std::vector<host::drives::MediumSource>{source});
    if (!drives.Insert('C', std::move(c), &err)) UsageError("drive C: " + err);
  }
  context->drives = &drives;

  host::clock::SystemClock clock(no_pause);
  context->clock = &clock;

  // A headless console is opened first, so that a bad keys file is reported
  // before anything else happens; the terminal only once the control file
  // was found, so that a missing one leaves the screen untouched.
  std::unique_ptr<host::console::Console> console;
  if (unattended) {
    // No key is ever read: the console only draws, and dumps the screen to
    // --screens at each question.
    console = host::console::OpenHeadlessFromText("", screens_path, &err);
    if (!console) {
      fprintf(stderr, "ctlinstall: %s\n", err.c_str());
      return kUsageError;
    }
    context->console = console.get();
  } else if (!keys_path.empty()) {
    console = host::console::OpenHeadless(keys_path, screens_path, &err);
    if (!console) {
      fprintf(stderr, "ctlinstall: %s\n", err.c_str());
      return kUsageError;
    }
    context->console = console.get();
  }
  if (!install::LoadControlFile(*context, start)) {
    if (console) console->Finish();
    TellNoControlFile(drives, context->state.start_drive, maps);
    return 1;
  }
  std::unique_ptr<install::UnattendedAnswers> unattended_answers;
  if (unattended) {
    for (const auto& [letter, sources] : maps)
      if (letter == context->state.start_drive[0])
        answers.start_media = static_cast<int>(sources.size());
    unattended_answers =
        std::make_unique<install::UnattendedAnswers>(std::move(answers));
    if (!unattended_answers->Check(context->state.script, &err)) {
      console->Finish();
      UsageError(err);
    }
    context->answers = unattended_answers.get();
  }

  // Every change from here on is recorded: the drives through a recording
  // layer, the program list and started programs through the desktop watch.
  // A record that cannot be written never stops the installation; it is
  // reported once the terminal is restored.
  host::drives::HostFileSystem host_files;
  std::string installs = InstallsDirectory();
  install::record::ManifestWriter record(
      &host_files, installs, RecordHead(*context, maps, store), log_path);
  install::record::RecordingDrives recording(&drives, &record);
  install::record::DesktopRecord desktop(store, &record);
  context->drives = &recording;
  context->desktop_watch = &desktop;
  run_record = &record;
  // A change whose old contents the record cannot keep is not made: the
  // run stops on its disk error, and says why once the terminal is back.
  std::string not_kept;
  recording.OnOldNotKept([&context, &not_kept](const std::string& dos) {
    not_kept = dos;
    install::files::StopOnDiskError(*context);
  });
  const bool terminal_run = keys_path.empty() && !unattended;
  install::SetEndHook([&record, &recording, &installs, &not_kept,
                       terminal_run](int code) {
    recording.FlushHashes();
    record.Finish(code);
    if (!not_kept.empty())
      fprintf(stderr,
              "ctlinstall: the old contents of %s could not be kept in the "
              "record of this installation (%s); it was left as it was\n",
              not_kept.c_str(), DirectoryOf(record.path()).c_str());
    // The terminal is given back by now: say where the record is and how
    // it is undone.
    if (terminal_run && record.started()) {
      const std::string directory = DirectoryOf(record.path());
      printf(
          "ctlinstall: this installation is recorded in %s; undo it with: "
          "ctlinstall --uninstall %s\n",
          directory.c_str(),
          directory.substr(directory.find_last_of('/') + 1).c_str());
    }
    fflush(stdout);
    if (installs.empty() && !record.error().empty())
      fprintf(stderr,
              "ctlinstall: no record of this installation was kept: neither "
              "XDG_STATE_HOME nor HOME gives a place for it\n");
    else if (!record.error().empty())
      fprintf(stderr,
              "ctlinstall: the record of this installation is incomplete: "
              "%s\n",
              record.error().c_str());
    fflush(stderr);
    host::system::Exit(code);
  });

  if (!console) {
    std::unique_ptr<host::console::KeyRecorder> keys_record;
    if (!record_keys_path.empty()) {
      keys_record = host::console::KeyRecorder::Open(record_keys_path, &err);
      if (!keys_record) {
        fprintf(stderr, "ctlinstall: --record-keys: %s\n", err.c_str());
        return kUsageError;
      }
    }
    console = host::console::OpenTerminal(&err, std::move(keys_record));
    if (!console) {
      fprintf(stderr, "ctlinstall: %s\n", err.c_str());
      return kUsageError;
    }
    context->console = console.get();
  }
  int code = install::RunInstaller(
      *context, positionals.empty() ? nullptr : &positionals.front());
  install::EndInstaller(*context, code);
}
