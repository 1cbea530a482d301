// SPDX-License-Identifier: GPL-3.0-or-later
// AUTOEXEC: adds the product's directories to the PATH of C:\AUTOEXEC.BAT.
#pragma once

#include <cstddef>
#include <string>

#include "host/drives/file_system.h"
#include "install/runtime/context.h"
#include "install/script/arguments.h"
#include "install/sysconfig/config_sys.h"

namespace install::sysconfig {

/// The longest PATH line, and the longest directory or search-path element.
constexpr size_t kPathLineLimit = 255;
constexpr size_t kDirectoryLimit = 127;

/// Puts the directories that are not elements of *search_path (whole text,
/// A-Z equal to a-z) in front of it, the first before the second, and turns
/// it into the PATH line "PATH <new search path>"; *additions gets
/// "PATH <dir>;..." in the order they were added. Returns false, changing
/// nothing, when both are present, when a directory is longer than
/// kDirectoryLimit, or when the PATH line would be longer than
/// kPathLineLimit (a cut PATH would break the search path).
bool UpdatePath(std::string* search_path, const std::string& first,
                const std::string& second, std::string* additions);

/// How WriteAutoexec ended.
enum class AutoexecWrite {
  kDone,         ///< The file holds the new lines.
  kUnavailable,  ///< Not readable, no temporary file, or read-only: unchanged.
  kFailed,       ///< Writing or replacing failed: unchanged.
};

/// Adds CR LF, the PATH line, CR LF (and CR LF, the TEMP line, CR LF when
/// temp_line is not empty) before every byte 26 of the file, or at its end
/// when it has none. A missing file counts as empty. The new text goes to a
/// temporary file `temp_prefix` + "KTXXXXXX" that replaces the file at once.
AutoexecWrite WriteAutoexec(host::drives::FileSystem& fs,
                            const std::string& autoexec_path,
                            const std::string& temp_prefix,
                            const std::string& path_line,
                            const std::string& temp_line);

/// The executor, on C:\AUTOEXEC.BAT of the installer's drives.
void RunAutoexec(Context& context, const script::AutoexecArgs* argument);

}  // namespace install::sysconfig
