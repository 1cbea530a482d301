// The file commands: DELETE, RENAME, MKDIR, the file tests and CHKDIR.
#pragma once

#include <cstdint>

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::files {

void RunDelete(Context& context, const script::DeleteArgument* argument);
void RunRename(Context& context, const script::RenameArgument* argument);
void RunMkdir(Context& context, const script::MkdirArgument* argument);
/// FILEFOUND (207) and FILENOTFOUND (208).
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
