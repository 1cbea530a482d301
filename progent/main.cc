// SPDX-License-Identifier: GPL-3.0-or-later
// progent: adds one program entry to a group of the desktop program list.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/profile/profile.h"
#include "host/system/system.h"
#include "progent/command_line.h"
#include "progent/progent_app.h"
#include "version.h"

namespace {

constexpr char kHelp[] =
    "Usage: progent [--profile FILE] -gGROUP -pTITLE -eDOSPATH\n"
    "\n"
    "Adds one program entry to a group of the desktop program list, after\n"
    "letting you confirm or change the group and the title in two dialogs.\n"
    "A missing group is created; an entry of the same title is replaced\n"
    "after asking.\n"
    "\n"
    "Options (the letters g, p and e may also be upper case; the value\n"
    "follows the letter without a blank):\n"
    "  -gGROUP         group to add the entry to\n"
    "  -pTITLE         title of the entry\n"
    "  -eDOSPATH       the program's DOS path; the directory part becomes\n"
    "                  the entry's startup directory\n"
    "  --profile FILE  program-list store (default\n"
    "                  $XDG_CONFIG_HOME/ctlinstall/profile.db)\n"
    "  --help          print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "progent opens a window: it needs a display (DISPLAY or WAYLAND_DISPLAY,\n"
    "or QT_QPA_PLATFORM).\n"
    "Manual: man progent\n";

// While the application connects to its display, Qt's messages are held
// back: when no platform can be opened Qt ends the process with a fatal
// message (and an abort) after several lines of advice; progent says why in
// one line instead and ends as it does when no display is set.
QtMessageHandler previous_handler = nullptr;
struct HeldMessage {
  QtMsgType type;
  QString text;
};
std::vector<HeldMessage> held_messages;

void StartupMessage(QtMsgType type, const QMessageLogContext&,
                    const QString& message) {
  if (type != QtFatalMsg) {
    // Shown once the connection is made; dropped when it fails.
    held_messages.push_back({type, message});
    return;
  }
  std::string display = host::system::EnvironmentValue("WAYLAND_DISPLAY");
  const char* name = "WAYLAND_DISPLAY";
  if (display.empty()) {
    display = host::system::EnvironmentValue("DISPLAY");
    name = "DISPLAY";
  }
  std::string platform = host::system::EnvironmentValue("QT_QPA_PLATFORM");
  if (!platform.empty())
    std::fprintf(stderr, "progent: cannot open a window (QT_QPA_PLATFORM=%s)\n",
                 platform.c_str());
  else
    std::fprintf(stderr, "progent: cannot open a window on the display %s=%s\n",
                 name, display.c_str());
  std::fflush(stderr);
  host::system::ExitNow(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args{argv[0]};
  std::string profile;
  for (int i = 1; i < argc; ++i) {
    // Answered before anything else, without a display.
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("progent " CTL_VERSION);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--profile") == 0) {
      if (i + 1 >= argc) {
        std::fputs("progent: --profile needs a file name\n", stderr);
        return 2;
      }
      profile = argv[++i];
    } else if (std::strncmp(argv[i], "--profile=", 10) == 0) {
      profile = argv[i] + 10;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!progent::HasDisplay()) {
    std::fputs(
        "progent: no display to open a window on (DISPLAY, WAYLAND_DISPLAY and "
        "QT_QPA_PLATFORM are all unset)\n",
        stderr);
    return 2;
  }
  // The display is opened first, so that a display that cannot be opened
  // leaves the program list untouched. Qt sees no arguments, so that it takes
  // none of progent's options for its own.
  static int qt_argc = 1;
  static char* qt_argv[] = {argv[0], nullptr};
  previous_handler = qInstallMessageHandler(StartupMessage);
  auto app = std::make_unique<QApplication>(qt_argc, qt_argv);
  qInstallMessageHandler(previous_handler);
  for (const HeldMessage& held : held_messages)
    previous_handler(held.type, QMessageLogContext(), held.text);
  held_messages.clear();

  // A command line that only brings up a message needs no program list, so
  // the store is opened (and made) only for one that can add an entry.
  progent::ProgramState probe;
  bool adds = progent::ReadCommandLine(args, &probe) ==
                  progent::CommandLineResult::kOk &&
              progent::SetStartupDirectory(&probe);
  uint32_t anchor_block = 0;
  if (adds) {
    std::string err;
    anchor_block = host::profile::WinInitialize(profile, &err);
    if (anchor_block == 0) {
      std::fprintf(stderr, "progent: %s\n", err.c_str());
      return 1;
    }
  }
  int status = 0;
  {
    progent::Progent program(anchor_block, [] {
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit,
                                Qt::QueuedConnection);
    });
    if (program.Start(args) == progent::StartResult::kRunLoop)
      status = app->exec();
  }
  app.reset();
  if (anchor_block) host::profile::WinTerminate(anchor_block);
  return status == 0 ? 0 : 1;
}
