// SPDX-License-Identifier: GPL-3.0-or-later
// The package interpreter: dispatch of every command code to its executor,
// and the stop, selected, done and assigned rules.
#include "install/runtime/interpreter.h"

#include "install/desktop/program_entry.h"
#include "install/desktop/session_launch.h"
#include "install/files/assemble.h"
#include "install/files/copy.h"
#include "install/files/file_commands.h"
#include "install/script/arguments.h"
#include "install/sysconfig/autoexec.h"
#include "install/sysconfig/config_sys.h"
#include "install/sysconfig/ini_file.h"
#include "install/ui/console_ops.h"
#include "install/ui/directory.h"
#include "install/ui/menus.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install {
namespace {

using namespace script;

// Gives null both when the command has no argument and when the argument is of another type, so
// the `if (auto* a = As<...>)` tests in Dispatch skip such a command and let the package go on.
template <typename T>
const T* As(const Command* command) {
  return dynamic_cast<const T*>(command->argument);
}

// Tells the desktop watch that a command may change the program list, and
// when it is over.
class WatchProgramList {
 public:
  // Without a desktop watch in the context both calls are left out. Where there is one, the
  // destructor pairs the two calls even if the executor leaves by an exception, as the tests' end
  // hook does.
  explicit WatchProgramList(Context& context) : watch_(context.desktop_watch) {
    if (watch_) watch_->BeforeProgramListChange();
  }
  ~WatchProgramList() {
    if (watch_) watch_->AfterProgramListChange();
  }

 private:
  DesktopWatch* watch_;
};

/// Runs one command; returns true when it stops the package. *exit_run is
/// set by EXIT.
bool Dispatch(Context& context, Command* command, Package* package,
              bool* exit_run) {
  // Stays null for a package without a destination. DIR and FINDDIR pass it on as it is, while
  // ASSEMBLE and COPY do nothing without it.
  Definition* destination = package ? package->destination : nullptr;
  switch (command->code) {
    case kScreenCommand:
      ui::DrawScreen(context, command->screen);
      return false;
    case kSpawn:
      if (auto* a = As<SpawnArgs>(command)) {
        // Lives to the end of this block, so the watch hears of the end only after RunSpawn has
        // returned.
        WatchProgramList watch(context);
        desktop::RunSpawn(context, a);
      }
      return false;
    // Accepted without effect, so the commands after it still run.
    case kFonts:
      return false;
    case kSelect:
    case kSelect1:
      // The answer is not returned but left as marks in a->items, so ApplySelectAll has to come
      // after AskMenu. The command goes along so that an unattended run can find the --select that
      // names this menu.
      if (auto* a = As<SelectArgument>(command)) {
        MenuQuestion menu;
        menu.items = a->items;
        menu.command = command;
        menu.multiple = command->code == kSelect;
        ui::AskMenu(context, menu);
        ui::ApplySelectAll(a->items);
      }
      return false;
    case kCls:
      ui::ClearScreen(context);
      return false;
    case kOk:
      // Only the answer 1 stops the package; an unattended run answers 0 to this kind of prompt
      // and goes on.
      return ui::WaitContinueOrQuit(context) == 1;
    case kDir:
    case kFindDir:
      if (auto* a = As<DirArgument>(command))
        return ui::RunDir(context, a, destination) != 0;
      return false;
    case kAssemble:
      // Without a destination there is no directory to build the file in.
      if (auto* a = As<AssembleArgument>(command); a && destination)
        files::RunAssemble(context, destination->value, a);
      return false;
    case kSleep:
      // The cast keeps the low 16 bits as a signed count: 65539 becomes 3 and pauses three
      // seconds, while 40000 becomes -25536 and does not pause at all.
      ui::SleepSeconds(context, static_cast<int16_t>(command->number & 0xFFFF));
      return false;
    case kSelPkg:
      ui::RunSelPkg(context, As<SelPkgArgument>(command));
      return false;
    case kChkDir:
      if (auto* a = As<ChkdirArgument>(command))
        return files::RunChkdir(context, a) != 0;
      return false;
    case kWinUpdate:
      if (auto* a = As<IniCommandArgs>(command))
        sysconfig::RunWinUpdate(context, a);
      return false;
    case kWinDelete:
      if (auto* a = As<IniCommandArgs>(command))
        sysconfig::RunWinDelete(context, a);
      return false;
    case kAutoexec:
      if (auto* a = As<AutoexecArgs>(command))
        sysconfig::RunAutoexec(context, a);
      return false;
    case kConfig:
      if (auto* a = As<ConfigArgument>(command))
        sysconfig::RunConfig(context, a);
      return false;
    // EXIT both stops the package and sets *exit_run. The stop keeps kDone from being set, and the
    // flag turns the interpreter's result into 1, which ends the main menu loop.
    case kExit:
      *exit_run = true;
      return true;
    case kCopy:
      // Without a destination COPY has nowhere to put the files: it does
      // nothing rather than guess a directory.
      if (auto* a = As<CopyArgument>(command); a && destination)
        return files::RunCopy(context, a, destination->value) != 0;
      return false;
    case kDelete:
      if (auto* a = As<DeleteArgument>(command)) files::RunDelete(context, a);
      return false;
    case kRename:
      if (auto* a = As<RenameArgument>(command)) files::RunRename(context, a);
      return false;
    case kMkdir:
      if (auto* a = As<MkdirArgument>(command)) files::RunMkdir(context, a);
      return false;
    case kFileFound:
    case kFileNotFound:
      if (auto* a = As<FileTestArgument>(command))
        files::RunFileTest(context, command->code, a);
      return false;
    // Unlike QUITFILENOTFOUND below, this command cannot stop the package through a result: when
    // the executor returns, the next command runs.
    case kExitFileNotFound:
      if (auto* a = As<MissingFileArgument>(command))
        files::RunExitFileNotFound(context, a);
      return false;
    case kQuitFileNotFound:
      if (auto* a = As<MissingFileArgument>(command))
        return files::RunQuitFileNotFound(context, a) != 0;
      return false;
    case kIniMenu:
      // One choice, as in SELECT1. The menu must be answered first, because the update receives
      // the same argument, whose items carry the marks.
      if (auto* a = As<IniMenuArgument>(command)) {
        MenuQuestion menu;
        menu.items = a->items;
        menu.command = command;
        menu.multiple = false;
        ui::AskMenu(context, menu);
        ui::ApplySelectAll(a->items);
        sysconfig::RunIniMenuUpdate(context, a);
      }
      return false;
    case kGetDrive:
      if (auto* a = As<GetDriveArgument>(command)) ui::RunGetDrive(context, a);
      return false;
    case kSetDir:
      if (auto* a = As<SetDirArgument>(command)) ui::RunSetDir(context, a);
      return false;
    case kResetDir:
      ui::RunResetDir(context);
      return false;
    case kAddMenu:
      if (auto* a = As<ProgramEntryArgs>(command)) {
        WatchProgramList watch(context);
        desktop::RunAddMenu(context, a);
      }
      return false;
    // A code without a case does nothing and does not stop the package.
    default:
      return false;
  }
}

}  // namespace

// Walks the list in order and stops at the first command whose Dispatch returns true. The caller
// passes the package's own flags, so what is set here decides whether the main menu may run it
// again. An empty list counts as a full run and sets kDone.
int InterpretCommands(Context& context, int16_t* flags, Command* first,
                      Package* package) {
  bool stopped = false;
  bool exit_run = false;
  // These two undo a directory choice when the package is stopped later. If APPDIR had assigned 0,
  // DIR sets it to 1 and the user then quits at OK, it goes back to 0 and the next run asks again.
  // If an earlier package had already set it to 1, it stays 1.
  Definition* remembered = nullptr;
  bool first_assignment = false;
  for (Command* command = first; command && !stopped; command = command->next) {
    // The look at `assigned` has to come before Dispatch, since running the command may change it.
    // Only the package's own destination is watched; a DIR for another definition is not undone. A
    // second DIR in the same run leaves first_assignment true.
    if (command->code == kDir || command->code == kFindDir) {
      auto* a = As<DirArgument>(command);
      if (a && a->target && package && a->target == package->destination) {
        remembered = a->target;
        if (remembered->assigned == 0) first_assignment = true;
      }
    }
    stopped = Dispatch(context, command, package, &exit_run);
    // What the command wrote is recorded before the next one, which may
    // wait for the user for as long as the user likes.
    if (context.drives) context.drives->FinishPending();
  }
  *flags &= ~kSelected;
  // A stopped package loses its mark but is not done, so the user can mark it again in the next
  // main menu.
  if (!stopped) *flags |= kDone;
  if (stopped && remembered && first_assignment) remembered->assigned = 0;
  return exit_run ? 1 : 0;
}

}  // namespace install
