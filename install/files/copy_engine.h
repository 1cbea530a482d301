// SPDX-License-Identifier: GPL-3.0-or-later
// The file copy engine: one listed directory entry copied or expanded, and
// the fatal stops of copy and disk errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "host/drives/file_system.h"
#include "install/runtime/context.h"

namespace install::files {

/// Longest path the copy engine and COPY's tree walk build (the destination
/// directory with its separator, a source path, a target path).
inline constexpr size_t kCopyPathMax = 79;

/// Copies or expands the entry `name` of source directory `source`, whose
/// status a directory listing just gave, into `destination`; on any error
/// shows the matching screen and ends the installer with exit code 10.
/// Subdirectories and names beginning with "." are left alone. A file of at
/// least 100 bytes that begins with the compressed-file signature goes to the
/// expander; any other file is copied byte for byte and keeps the source's
/// last-write time (also after a failed read or write). A read-only target is
/// made writable first; when that fails, "Can't change mode of TARGET" goes
/// to standard output. A source path over kCopyPathMax, or a name holding "\"
/// or "/", fails as an unreadable source (101); a target path over
/// kCopyPathMax as an uncreatable target (103); a failed read is 105 and a
/// failed write 106. A plain copy calls `progress`, when given, after every
/// 256 MiB moved inside the kernel or 16 MiB read and written; an expansion
/// after every kExpandProgressBytes of output written.
void CopyListedEntry(Context& context, const std::string& destination,
                     const std::string& source, const std::string& name,
                     const host::drives::FileStatus& status,
                     const std::function<void()>& progress = {});

/// The plain-file half of CopyListedEntry without its fatal stop: copies
/// the open file `in`, from its start, to `target` byte for byte and gives
/// target the time mtime (also after a failed read or write), making a
/// read-only target writable first. Returns 0, 103 (the target cannot be
/// made writable or created), 105 (a read failed, or the source shrank or
/// grew while it was copied) or 106 (a write failed).
/// Calls `progress`, when given, as CopyListedEntry does. `read`, when not
/// empty, holds the first bytes of in, already read: in's position is past
/// them, and the copy writes them first and goes on from there.
int CopyPlainFile(host::drives::FileSystem& files, const std::string& target,
                  std::unique_ptr<host::drives::File> in, int64_t mtime,
                  const std::function<void()>& progress = {},
                  std::span<const uint8_t> read = {});

/// Shows the screen for a failed copy (INPUTFILE_UNAVAILABLE for 101,
/// OUTPUTFILE_UNAVAILABLE for 103, COPYINGERROR for any other status) on top
/// of the console and ends the installer with exit code 10.
[[noreturn]] void StopOnCopyError(Context& context, int status);

/// Clears the screen, shows "DISKERROR" and ends the installer with code 10.
[[noreturn]] void StopOnDiskError(Context& context);

}  // namespace install::files
