// SPDX-License-Identifier: GPL-3.0-or-later
// CONFIG: raises FILES and BUFFERS in C:\CONFIG.SYS.
#pragma once

#include <string>

#include "host/drives/file_system.h"
#include "install/runtime/context.h"
#include "install/script/arguments.h"
#include "install/sysconfig/temp_file.h"

namespace install::sysconfig {

/// What FixConfigLine has seen so far.
struct ConfigFlags {
  bool files_seen = false;    ///< A FILES line was seen.
  bool buffers_seen = false;  ///< A BUFFERS line was seen.
  bool changed = false;       ///< A value was raised or a line is to be added.
};

/// The line to write for one line of CONFIG.SYS (LF included when it had
/// one). A line starting with "file" (any case) is a FILES line and one
/// starting with "buffer" a BUFFERS line: all the digits of the line, read
/// as one number, are raised to 20 or 30 and the line becomes "files   = N"
/// or "buffers = N". A number of more than three significant digits is above
/// any minimum and leaves its line as written. Other lines are kept.
std::string FixConfigLine(const std::string& line, ConfigFlags* flags);

/// What BuildConfigSys made of the file.
enum class ConfigBuild {
  kUnchanged,    ///< Nothing to change; no temporary file is left.
  kMissing,      ///< No file: the temporary file holds the two default lines.
  kChanged,      ///< The temporary file holds the new text.
  kUnavailable,  ///< The file could not be read or no temporary file made.
  kWriteFailed,  ///< Writing the temporary file failed; it is gone.
};

/// Reads the file at config_path and writes its new text into a temporary
/// file `temp_prefix` + "KTXXXXXX" (finished and on stable storage), which
/// `rewrite` owns; Commit then puts it in place.
ConfigBuild BuildConfigSys(host::drives::FileSystem& fs,
                           const std::string& config_path,
                           const std::string& temp_prefix,
                           TempRewrite* rewrite);

/// The executor, on C:\CONFIG.SYS of the installer's drives.
void RunConfig(Context& context, const script::ConfigArgument* argument);

}  // namespace install::sysconfig
