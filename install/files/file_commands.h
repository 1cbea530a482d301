// SPDX-License-Identifier: GPL-3.0-or-later
// The file commands: DELETE, RENAME, MKDIR, the file tests and CHKDIR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::files {

/// Longest path the file commands and ASSEMBLE build from a directory value
/// and a name.
inline constexpr size_t kCommandPathMax = 126;

/// A directory value and a name joined with "\" (none added when the value
/// already ends in "\" or "/", one added when it is empty). False, and *path
/// left empty, when the result would exceed kCommandPathMax.
bool JoinDirectoryPath(const std::string& value, const std::string& name,
                       std::string* path);

/// Free bytes of a drive (1 is A:) as bytes per sector x sectors per unit x
/// free units in 32 bits. When the query fails, the figures of the last
/// successful query are used (zeros before any).
int32_t FreeDiskSpace(Context& context, int drive);

/// Deletes the file; failures are ignored. A command without a definition
/// does nothing (DELETE, RENAME, MKDIR).
void RunDelete(Context& context, const script::DeleteArgument* argument);
/// Replaces the new name by the old file when the old one exists; failures
/// are ignored.
void RunRename(Context& context, const script::RenameArgument* argument);
/// Creates the directory, and makes it hidden when the flag is 1; failures
/// are ignored.
void RunMkdir(Context& context, const script::MkdirArgument* argument);
/// FILEFOUND (207) and FILENOTFOUND (208): the screen and a key when the file
/// is present (207) or missing (208). A definition never assigned at run time
/// counts as holding no directory.
void RunFileTest(Context& context, int16_t code,
                 const script::FileTestArgument* argument);
/// Returns 0, or ends the installer with exit code 0.
int RunExitFileNotFound(Context& context,
                        const script::MissingFileArgument* argument);
/// 0 to go on; not 0 to stop the package.
int RunQuitFileNotFound(Context& context,
                        const script::MissingFileArgument* argument);
/// 0 to go on; 1 to stop the package.
int RunChkdir(Context& context, const script::ChkdirArgument* argument);

}  // namespace install::files
