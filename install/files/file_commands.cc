// SPDX-License-Identifier: GPL-3.0-or-later
// The file commands: single files and directories named relative to a
// definition's directory, the file tests and the free-space check.
#include "install/files/file_commands.h"

#include "host/drives/drives.h"
#include "host/drives/same_file.h"
#include "host/text/ascii.h"
#include "install/runtime/end.h"
#include "install/ui/console_ops.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install::files {
namespace {

// Figures of the last successful free-space query.
host::drives::Allocation last_allocation;

bool Exists(Context& context, const std::string& path) {
  host::drives::FileStatus status;
  return context.drives->Stat(path, &status).ok();
}

// The path a command names, or false when it has no definition or the path
// does not fit.
bool CommandPath(const script::Definition* directory, const std::string& name,
                 std::string* path) {
  return directory && JoinDirectoryPath(directory->value, name, path);
}

// The file is present for the tests that trust only assigned definitions.
bool PresentIfAssigned(Context& context, const script::Definition* directory,
                       const std::string& name) {
  std::string path;
  return directory && directory->assigned != 0 &&
         CommandPath(directory, name, &path) && Exists(context, path);
}

void ShowAndWait(Context& context, const script::Screen* screen) {
  ui::ClearScreen(context);
  ui::DrawScreen(context, screen);
  ui::WaitAnyKey(context);
}

}  // namespace

bool JoinDirectoryPath(const std::string& value, const std::string& name,
                       std::string* path) {
  std::string joined = value;
  if (value.empty() || (value.back() != '\\' && value.back() != '/'))
    joined += '\\';
  joined += name;
  if (joined.size() > kCommandPathMax) {
    path->clear();
    return false;
  }
  *path = std::move(joined);
  return true;
}

int32_t FreeDiskSpace(Context& context, int drive) {
  host::drives::Allocation allocation;
  if (context.drives->FreeSpace(drive, &allocation))
    last_allocation = allocation;
  uint32_t bytes = last_allocation.bytes_per_sector *
                   last_allocation.sectors_per_unit *
                   last_allocation.free_units;
  return static_cast<int32_t>(bytes);
}

void RunDelete(Context& context, const script::DeleteArgument* argument) {
  std::string path;
  if (CommandPath(argument->directory, argument->name, &path))
    context.drives->Remove(path);
}

void RunRename(Context& context, const script::RenameArgument* argument) {
  if (!argument->directory) return;
  const std::string& value = argument->directory->value;
  // Always one "\" of its own, even after a value that ends in one.
  std::string from = value + "\\" + argument->old_name;
  std::string to = value + "\\" + argument->new_name;
  if (from.size() > kCommandPathMax || to.size() > kCommandPathMax) return;
  if (!Exists(context, from)) return;
  // Both names may lead to the one file (a change of letter case, or another
  // spelling of the same path): that file is renamed in place, never deleted.
  if (!host::drives::SameDosFile(*context.drives, from, to))
    context.drives->Remove(to);
  context.drives->Rename(from, to);
}

void RunMkdir(Context& context, const script::MkdirArgument* argument) {
  std::string path;
  if (!CommandPath(argument->directory, argument->name, &path)) return;
  context.drives->MakeDirectory(path);
  if (argument->hidden == 1)
    context.drives->SetAttributes(path, host::drives::kHidden);
}

void RunFileTest(Context& context, int16_t code,
                 const script::FileTestArgument* argument) {
  bool present =
      PresentIfAssigned(context, argument->directory, argument->name);
  bool act = code == script::kFileFound ? present : !present;
  if (act) ShowAndWait(context, argument->screen);
}

int RunExitFileNotFound(Context& context,
                        const script::MissingFileArgument* argument) {
  std::string path;
  if (CommandPath(argument->directory, argument->name, &path) &&
      Exists(context, path))
    return 0;
  ui::ClearScreen(context);
  ui::DrawScreen(context, argument->first);
  ui::DrawScreen(context, argument->second);
  if (ui::WaitContinueOrQuitEnterQuits(context) == 0) return 0;
  if (argument->third) {
    ui::DrawScreen(context, argument->third);
    ui::WaitAnyKey(context);
  }
  EndInstaller(context, 0);
}

int RunQuitFileNotFound(Context& context,
                        const script::MissingFileArgument* argument) {
  if (PresentIfAssigned(context, argument->directory, argument->name)) return 0;
  ui::ClearScreen(context);
  ui::DrawScreen(context, argument->first);
  ui::WaitContinueOrQuitEnterQuits(context);
  return 1;
}

int RunChkdir(Context& context, const script::ChkdirArgument* argument) {
  int drive = context.drives->CurrentDrive();
  if (argument->directory) {
    const std::string& value = argument->directory->value;
    size_t colon = value.find(':');
    if (colon != std::string::npos && colon > 0) {
      char letter = host::text::AsciiUpper(value[colon - 1]);
      drive = static_cast<unsigned char>(letter) - 64;
    }
  }
  if (argument->required <= FreeDiskSpace(context, drive)) return 0;
  ShowAndWait(context, argument->screen);
  return 1;
}

}  // namespace install::files
