// ctlinstall: the full-screen installer. Wires the host (drives, console,
// clock) to the runtime and runs the control file of the start drive.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "host/clock/clock.h"
#include "host/console/console.h"
#include "host/drives/deferred_medium.h"
#include "host/drives/drive_mapping.h"
#include "host/drives/drive_table.h"
#include "host/profile/program_list.h"
#include "host/profile/store_path.h"
#include "install/runtime/context.h"
#include "install/runtime/end.h"
#include "install/runtime/main_flow.h"
#include "version.h"

namespace {

constexpr int kUsageError = 2;

constexpr char kHelpFooter[] =
    "Exit codes:\n"
    "  0   normal end, also when the installer was left early on purpose\n"
    "  1   install.ctl cannot be opened, or the system version is too old\n"
    "  2   usage error, unusable terminal, bad keys file, keys ran out\n"
    "  10  a file copy or a disk write failed\n"
    "\n"
    "A keys file holds key names (ENTER, ESC, F1, DOWN...), \"text\", single\n"
    "characters and RAW:cc:ss tokens; see KEYS FILES in ctlinstall(1).\n"
    "The control-file language is described in install.ctl(5).\n"
    "Manual: man ctlinstall";

// mkdir -p for a drive directory that does not exist yet.
bool MakeDirectories(const std::string& path) {
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty()) ::mkdir(partial.c_str(), 0777);
    start = slash + 1;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DefaultDriveC() {
  const char* data = getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {  // a relative one is ignored
    base = data;
  } else {
    const char* home = getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/ctlinstall/drive_c";
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = 0;
  std::string path = buffer;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool ParseVersion(const std::string& text, uint16_t* word) {
  unsigned major = 0, minor = 0;
  char extra;
  if (sscanf(text.c_str(), "%u.%u%c", &major, &minor, &extra) != 2 ||
      major > 255 || minor > 255)
    return false;
  *word = static_cast<uint16_t>(major << 8 | minor);
  return true;
}

[[noreturn]] void UsageError(const std::string& message) {
  fprintf(stderr, "ctlinstall: %s\n", message.c_str());
  fprintf(stderr, "Try 'ctlinstall --help' for more information.\n");
  exit(kUsageError);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Installs the product described by install.ctl on the root of the start "
      "drive.\n\nDrives: A: is the current directory and C: is "
      "$XDG_DATA_HOME/ctlinstall/drive_c unless --drive maps them. A SOURCE is "
      "a directory (optionally DIR@LABEL) or a FAT disk image; several sources "
      "make a removable drive whose disks are changed at each disk prompt. A "
      "missing directory that is a drive's only source is created.",
      "ctlinstall"};
  std::vector<std::string> positionals;
  std::string start = "A:\\INSTALL.EXE";
  std::vector<std::string> drive_options;
  std::vector<std::string> env_options;
  std::string keys_path, screens_path, os_version, profile;
  bool no_pause = false;
  app.add_option("windir", positionals,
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    UsageError(e.what());
  }
  if (!screens_path.empty() && keys_path.empty())
    UsageError(std::string(screens->get_name()) + " needs --keys");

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
  auto context = std::make_unique<install::Context>();
  context->program_directory = ProgramDirectory();
  context->profile_path = profile;
  context->keys_path = keys_path;
  if (!os_version.empty() && !ParseVersion(os_version, &context->os_version))
    UsageError("--os-version: expected MAJOR.MINOR, got '" + os_version + "'");
  for (const std::string& e : env_options) {
    size_t eq = e.find('=');
    if (eq == std::string::npos || eq == 0)
      UsageError("--env: expected NAME=VALUE, got '" + e + "'");
    std::string name = e.substr(0, eq);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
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
  for (auto& [letter, sources] : maps) {
    // A missing directory that is a drive's only source is made, so that
    // --drive C:=./target works on a fresh machine; the user is told.
    struct stat st;
    if (sources.size() == 1 && !sources[0].image &&
        ::stat(sources[0].path.c_str(), &st) != 0 && errno == ENOENT) {
      if (!MakeDirectories(sources[0].path))
        UsageError("--drive " + std::string(1, letter) +
                   ": cannot create directory " + sources[0].path);
      fprintf(stderr, "ctlinstall: created directory %s for drive %c:\n",
              sources[0].path.c_str(), letter);
    }
    if (!host::drives::MapDrive(&drives, letter, sources, &err))
      UsageError("--drive " + std::string(1, letter) + ": " + err);
  }
  if (!mapped[2]) {
    // The default drive C: is made when something is first written to it,
    // so that a run that writes nothing leaves nothing behind.
    std::vector<std::unique_ptr<host::drives::Medium>> c;
    c.push_back(std::make_unique<host::drives::DeferredDirectoryMedium>(
        DefaultDriveC(), ""));
    if (!drives.Insert('C', std::move(c), &err)) UsageError("drive C: " + err);
  }
  context->drives = &drives;

  host::clock::SystemClock clock(no_pause);
  context->clock = &clock;

  // A headless console is opened first, so that a bad keys file is reported
  // before anything else happens; the terminal only once the control file
  // was found, so that a missing one leaves the screen untouched.
  std::unique_ptr<host::console::Console> console;
  if (!keys_path.empty()) {
    console = host::console::OpenHeadless(keys_path, screens_path, &err);
    if (!console) {
      fprintf(stderr, "ctlinstall: %s\n", err.c_str());
      return kUsageError;
    }
    context->console = console.get();
  }
  if (!install::LoadControlFile(*context, start)) {
    if (console) console->Finish();
    return 1;
  }
  if (!console) {
    console = host::console::OpenTerminal(&err);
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
