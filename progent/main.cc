// progent: adds one program entry to a group of the desktop program list.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/profile/profile.h"
#include "progent/progent_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args{argv[0]};
  std::string profile;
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
  std::string err;
  uint32_t anchor_block = host::profile::WinInitialize(profile, &err);
  if (anchor_block == 0) {
    std::fprintf(stderr, "progent: %s\n", err.c_str());
    return 1;
  }
  int status = 0;
  {
    // Qt sees no arguments, so that it takes none of progent's options for its
    // own.
    static int qt_argc = 1;
    static char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    progent::Progent program(anchor_block, [] {
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit,
                                Qt::QueuedConnection);
    });
    if (program.Start(args) == progent::StartResult::kRunLoop)
      status = app.exec();
  }
  host::profile::WinTerminate(anchor_block);
  return status == 0 ? 0 : 1;
}
