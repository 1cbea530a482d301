// SPDX-License-Identifier: GPL-3.0-or-later
// Disk sets and COPY: disk prompts, the label check and the tree walk.
#pragma once

#include <cstddef>
#include <string>

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::files {

/// Longest path MakeDirectoryPath works on; a longer one creates nothing.
inline constexpr size_t kMakeDirectoryPathMax = 127;

/// COPY: 0 when every disk was handled, 1 when a disk prompt was answered
/// with QUIT.
int RunCopy(Context& context, const script::CopyArgument* argument,
            const std::string& destination);

/// The drive number of a drive text: its first character's code minus 64 for
/// "@" to "X" (0 is the current drive, 1 is A:), else 1.
int DriveNumber(const std::string& drive);

/// True when the medium in the drive is readable and its volume label equals
/// label (A-Z equal a-z); an empty label matches a disk without one.
bool CheckDiskLabel(Context& context, const std::string& drive,
                    const std::string& label);

/// Copies directory S of the disk into D and descends into its
/// subdirectories, depth first in listing order, showing each name in a
/// 20-column field at (row, column). Hidden and system entries are not
/// listed; excepted and deselected names are skipped. When S cannot be listed
/// nothing happens; every copy error ends the installer.
void CopyDirectoryTree(Context& context, const script::SourceDisk* disk,
                       const std::string& source,
                       const std::string& destination, int row, int column);

/// What COPY's tree walk does with one listed entry of a disk directory.
enum class TreeStep {
  kSkip,     ///< Hidden, system, excepted or deselected: left out entirely.
  kDescend,  ///< A subdirectory whose tree is copied.
  kCopy,     ///< A file that is copied or expanded.
  kPass,     ///< A name beginning with ".": shown, but nothing is copied.
};
/// The step for `entry` on `disk`: the one rule of what a disk gives.
TreeStep CopyStep(const script::SourceDisk* disk,
                  const host::drives::DirEntry& entry);

/// Creates every directory named along path ("\" or "/" separated), ignoring
/// failures.
void MakeDirectoryPath(Context& context, const std::string& path);

/// True when an EXCEPT pattern of the disk matches name.
bool IsExcepted(const script::SourceDisk* disk, const std::string& name);

/// True when at least one SELECT item of the disk names name in its "+"
/// list and none of the items naming it is selected (flags exactly 1).
bool IsDeselected(const script::SourceDisk* disk, const std::string& name);

/// Character-by-character match: a-z fold to upper case, "?" on either side
/// matches any one character, both texts must end together. "*" is ordinary.
bool MatchPattern(const std::string& pattern, const std::string& name);

}  // namespace install::files
