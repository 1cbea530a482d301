// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the main flow of the installer.
#include "install/runtime/main_flow.h"

#include "host/text/ascii.h"
#include "install/runtime/end.h"
#include "install/runtime/interpreter.h"
#include "install/script/reader.h"
#include "install/ui/console_ops.h"
#include "install/ui/menus.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install {

using script::Definition;
using script::FindDefinition;
using script::Package;

// "C:\SETUP\INSTALL.EXE" gives "C:". A path that starts with a colon has no letter before it and
// is treated like one without a colon.
std::string StartDrive(Context& context, const std::string& path) {
  char letter;
  size_t colon = path.find(':');
  if (colon != std::string::npos && colon > 0) {
    letter = host::text::AsciiUpper(path[colon - 1]);
  } else {
    // Drives count from 1, so current drive 3 gives 'C'.
    letter = static_cast<char>('A' + context.drives->CurrentDrive() - 1);
  }
  return std::string(1, letter) + ":";
}

// Must run before the package's commands, which may use both definitions. A package without a
// destination leaves DEFAULTDIR as the package before it set it.
void EnterPackage(Context& context, const Package* package) {
  const script::Script& script = context.state.script;
  if (Definition* d = FindDefinition(script, "PACKAGE"); d && package->named)
    script::SetDefinition(d, package->name);
  if (Definition* d = FindDefinition(script, "DEFAULTDIR");
      d && package->destination)
    script::SetDefinition(d, package->destination->value);
}

int RunPackage(Context& context, Package* package) {
  EnterPackage(context, package);
  return InterpretCommands(context, &package->flags, package->commands,
                           package);
}

int RunMainFlow(Context& context) {
  script::Script& script = context.state.script;
  RunPackage(context, script.pre);
  // PRE lacks kDone when any command stopped it, be it EXIT or a QUIT answer. The installer then
  // ends with code 0, and neither the main menu nor POST is run.
  if (!(script.pre->flags & script::kDone)) {
    ui::ClearScreen(context);
    ui::ClearScreenBright(context);
    EndInstaller(context, 0);
  }
  int result = 0;
  // Only EXIT gives 1. A package that finishes or is stopped gives 0, and the menu comes back
  // after the passes.
  while (result != 1) {
    ui::ClearScreen(context);
    ui::ShowScreen(context, "MAINMENU");
    MenuQuestion menu;
    menu.packages = script.packages;
    ui::AskMenu(context, menu);
    // A package runs in the first pass that its number reaches: 12 and 9 both run in pass 9, in
    // list order, 5 runs in pass 5, and -1 never does. As a run clears the mark, later passes skip
    // the package; the done test also holds if SELPKG marks it again.
    for (int pass = 9; pass >= 0 && result == 0; --pass) {
      for (Package* p = script.packages; p && result == 0; p = p->next) {
        if (p->number >= pass && script::Selected(p->flags) &&
            !(p->flags & script::kDone))
          result = RunPackage(context, p);
      }
    }
  }
  return RunPackage(context, script.post);
}

bool LoadControlFile(Context& context, const std::string& start_path) {
  InstallerState& state = context.state;
  state.start_drive = StartDrive(context, start_path);
  // The installer starts with its start drive current.
  context.drives->SelectDrive(state.start_drive[0] - 'A' + 1);
  std::string cwd;
  // Needs the start drive to be selected already; if the directory cannot be read, the root of
  // that drive stands in.
  if (!context.drives->CurrentDirectory(0, &cwd))
    cwd = state.start_drive + "\\";
  if (cwd.size() > 127) cwd.resize(127);
  state.saved_directory = cwd;
  std::string path = state.start_drive + "\\install.ctl";
  return script::ReadControlFile(*context.drives, path, &state.script) == 1;
}

int RunInstaller(Context& context, const std::string* windir) {
  InstallerState& state = context.state;
  script::Script& script = state.script;
  // The program list is always reachable, so the anchor block is always had.
  state.anchor_block = 1;
  // These values must be in place before PRE runs. A definition missing from the control file is
  // skipped, not created.
  if (windir)
    if (Definition* d = FindDefinition(script, "WINDIR"))
      script::SetDefinition(d, *windir);
  if (Definition* d = FindDefinition(script, "DRIVE"))
    script::SetDefinition(d, state.start_drive);
  if (Definition* d = FindDefinition(script, "VERSION"))
    script::SetDefinition(d, "3.09");
  // The major version is in the high byte: 0x0300 gives 3 and passes, 0x021E gives 2 and ends. The
  // key is awaited only if a DOSVERR screen exists to be read.
  if ((context.os_version >> 8) < 3) {
    ui::ClearScreen(context);
    ui::ClearScreenBright(context);
    ui::ShowScreen(context, "DOSVERR");
    if (script::FindScreen(script, "DOSVERR")) ui::WaitAnyKey(context);
    EndInstaller(context, 1);
  }
  RunMainFlow(context);
  // The exit code comes from this call; what POST returned is dropped.
  return ui::ClearScreenBright(context);
}

}  // namespace install
