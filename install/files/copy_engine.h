// The file copy engine: one directory entry copied or expanded, and the
// fatal stops of copy and disk errors.
#pragma once

#include <cstddef>
#include <string>

#include "host/drives/file_system.h"
#include "install/runtime/context.h"

namespace install::files {

/// Longest path the copy engine and the disk walker build (the destination
/// directory with its separator, a source path, a target path).
inline constexpr size_t kCopyPathMax = 79;

/// Copies or expands one entry N of source directory S into D; on any error
/// shows the matching screen and ends the installer with exit code 10.
/// Subdirectories and names beginning with "." are left alone. A source path
/// over kCopyPathMax, or a name holding "\" or "/", fails as an unreadable
/// source (101); a target path over kCopyPathMax as an uncreatable target
/// (103).
void CopyDirEntry(Context& context, const std::string& destination,
                  const std::string& source, const std::string& name);

/// CopyDirEntry for an entry whose status a directory listing just gave, so
/// the source is not looked up again.
void CopyListedEntry(Context& context, const std::string& destination,
                     const std::string& source, const std::string& name,
                     const host::drives::FileStatus& status);

/// True when the file at path is at least 100 bytes long and begins with the
/// compressed-file signature; false when it cannot be opened or read.
bool IsCompressedFile(host::drives::FileSystem& files, const std::string& path);

/// Copies source to target byte for byte and gives target the source's
/// last-write time (also after a failed read or write). A read-only target
/// is made writable first; when that fails, "Can't change mode of TARGET"
/// goes to standard output. Returns 0, 101 (source cannot be opened), 103
/// (target cannot be made writable or created), 105 (a read failed) or 106
/// (a write failed).
int CopyPlainFile(host::drives::FileSystem& files, const std::string& target,
                  const std::string& source);

/// Shows the screen for a failed copy (INPUTFILE_UNAVAILABLE for 101,
/// OUTPUTFILE_UNAVAILABLE for 103, COPYINGERROR for any other status) on top
/// of the console and ends the installer with exit code 10.
[[noreturn]] void StopOnCopyError(Context& context, int status);

/// Clears the screen, shows "DISKERROR" and ends the installer with code 10.
[[noreturn]] void StopOnDiskError(Context& context);

}  // namespace install::files
