// SPDX-License-Identifier: GPL-3.0-or-later
// Ending the installer and the memory operations every part allocates with.
#include "install/runtime/end.h"

#include <stdio.h>
#include <stdlib.h>

#include <new>

#include "host/console/console.h"
#include "host/system/system.h"

namespace install {
namespace {

std::function<void(int)>& EndHook() {
  static std::function<void(int)> hook;
  return hook;
}

// The memory messages go to the shell's screen, not to the curses screen
// that restoring the terminal takes away.
[[noreturn]] void OutOfMemory() {
  host::console::LeaveTerminalNow();
  fputs("\n\nError - out of memory!!!\n", stdout);
  fflush(stdout);
  host::system::ExitNow(1);
}

}  // namespace

void EndInstaller(Context& context, int code) {
  // An end on an error screen leaves that screen readable in the terminal;
  // the normal end has cleared the screen, so nothing is left to read.
  if (context.console) context.console->FinishLeavingScreen();
  if (EndHook()) EndHook()(code);
  fflush(stdout);
  fflush(stderr);
  host::system::Exit(code);
}

void SetEndHook(std::function<void(int)> hook) { EndHook() = std::move(hook); }

void* Allocate(size_t size) {
  void* block = calloc(size ? size : 1, 1);
  if (!block) OutOfMemory();
  return block;
}

void Release(void* block) {
  if (!block) {
    host::console::LeaveTerminalNow();
    fputs("\n\nError attempting to free null memory!\n", stdout);
    fflush(stdout);
    host::system::Exit(1);
  }
  free(block);
}

void InstallOutOfMemoryHandler() { std::set_new_handler(OutOfMemory); }

}  // namespace install
