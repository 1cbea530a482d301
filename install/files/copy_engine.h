// The file copy engine: one directory entry copied or expanded, and the
// fatal stops of copy and disk errors.
#pragma once

#include <string>

#include "install/runtime/context.h"

namespace install::files {

/// Copies or expands one entry N of source directory S into D; on any error
/// shows the matching screen and ends the installer with exit code 10.
void CopyDirEntry(Context& context, const std::string& destination,
                  const std::string& source, const std::string& name);
/// Clears the screen, shows "DISKERROR" and ends the installer with code 10.
[[noreturn]] void StopOnDiskError(Context& context);

}  // namespace install::files
