// SPDX-License-Identifier: GPL-3.0-or-later
// ctlread_bench: reads the control file named on the command line and
// reports what it held and the peak resident memory.
#include <sys/resource.h>

#include <cstdio>

#include "host/drives/file_system.h"
#include "install/script/model.h"
#include "install/script/reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ctlread_bench FILE\n");
    return 2;
  }
  host::drives::HostFileSystem files;
  // Like the installer, the model lives until the process ends.
  auto& script = *new install::script::Script;
  if (install::script::ReadControlFile(files, argv[1], &script) != 1) {
    std::fprintf(stderr, "ctlread_bench: cannot open %s\n", argv[1]);
    return 1;
  }
  long packages = 0, commands = 0, screens = 0;
  for (auto* p = script.packages; p; p = p->next) {
    ++packages;
    for (auto* c = p->commands; c; c = c->next) ++commands;
  }
  for (auto* s = script.screens; s; s = s->next) ++screens;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("packages=%ld commands=%ld screens=%ld maxrss_kib=%ld\n",
              packages, commands, screens, usage.ru_maxrss);
  return 0;
}
