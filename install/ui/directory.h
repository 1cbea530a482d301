// SPDX-License-Identifier: GPL-3.0-or-later
// Destination directory and drive: DIR, FINDDIR, GETDRIVE, SETDIR, RESETDIR,
// the one-line path editor and path normalisation.
#pragma once

#include <string>

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::ui {

/// DIR and FINDDIR (argument->code tells which). Returns 0 to go on, 1 when
/// the user chose QUIT.
int RunDir(Context& context, const script::DirArgument* argument,
           script::Definition* destination);
void RunGetDrive(Context& context, const script::GetDriveArgument* argument);
void RunSetDir(Context& context, const script::SetDirArgument* argument);
void RunResetDir(Context& context);
/// Edits text at (row, column), at most `maximum` characters, until Enter.
void EditLine(Context& context, std::string* text, int row, int column,
              int maximum);
/// Backslashes for slashes; every component cut to 8 characters.
void NormalizePath(std::string* path);
/// Makes the path's drive and directory current; *save gets the directory that
/// was current on that drive before.
void EnterDirectory(Context& context, std::string* save,
                    const std::string& path);

}  // namespace install::ui
