// SPDX-License-Identifier: GPL-3.0-or-later
// The drives the installer believes it has, as one interface: DOS paths on
// drive letters, the current drive and per-drive current directories,
// volume labels, free space and the disk changer of removable drives.
#pragma once

#include <string>

#include "host/drives/file_system.h"
#include "host/drives/medium.h"

namespace host::drives {

/// Drive numbers: 1 is A:, 26 is Z:; 0 means the current drive where a call
/// takes a drive number.
///
/// DOS paths: an optional drive letter with ":", "\" or "/" separators,
/// absolute or relative to the drive's current directory. Components are
/// matched case-insensitively (A-Z only) against what exists; new names are
/// created as given. ".." at a drive's root stays at the root, so no DOS path
/// ever reaches a host file outside its drive's medium. Paths longer than
/// 127 characters are refused with kNameTooLong; a path on a drive without
/// a medium gives kNoDrive; a rename or replace across drives gives
/// kCrossDrive. Image media are read-only: writes give kReadOnly.
/// Where a DOS path leads, as AbsolutePath, HostPath and Stat tell it.
struct Location {
  std::string dos;    ///< The absolute path (AbsolutePath).
  std::string host;   ///< The host path ("" where HostPath gives none).
  Error error;        ///< What Stat returns: kNone when the path exists.
  FileStatus status;  ///< Its status when it exists.
};

class Drives : public FileSystem {
 public:
  /// Removes an empty directory on a medium that keeps its own directories
  /// (a disk image); kNotEmpty when it holds entries, kUnsupported on the
  /// others, whose host directories are removed by their host paths.
  virtual Error RemoveDirectory(const std::string& /*path*/) {
    return Error::kUnsupported;
  }
  /// True when the drive has media.
  virtual bool IsMapped(int drive) const = 0;
  /// The current drive, 1 for A:.
  virtual int CurrentDrive() const = 0;
  /// Makes a mapped drive current; false (and no change) otherwise.
  virtual bool SelectDrive(int drive) = 0;
  /// The drive's current directory with its letter, "C:\" or "C:\APPS\BIN".
  virtual bool CurrentDirectory(int drive, std::string* path) const = 0;
  /// Changes the current directory of the path's drive (the current drive when
  /// the path has no letter); the current drive does not change. False when
  /// the directory does not exist.
  virtual bool ChangeDirectory(const std::string& path) = 0;
  /// The volume label of the medium in the drive ("" when it has none). False
  /// when the drive holds no readable medium.
  virtual bool VolumeLabel(int drive, std::string* label) = 0;
  /// Allocation figures of the drive's medium, capped; false when unknown.
  virtual bool FreeSpace(int drive, Allocation* allocation) = 0;
  /// The disk changer: call when the user has answered the prompt for the
  /// disk disk_name with go-on. A disk that was inserted before in this run
  /// (the same name, or the same label when it has one) gets the medium it
  /// got then, as long as that medium still carries the expected label. For
  /// any other disk, the first answer keeps the medium; each later one
  /// inserts the medium after the one last inserted for such a disk
  /// (wrapping); when expected_label is not empty and that medium does not
  /// carry it, the first medium from there on (wrapping) that does is
  /// inserted instead. A drive with one medium never changes.
  virtual void DiskPromptAnswered(int drive, const std::string& disk_name,
                                  const std::string& expected_label) = 0;
  /// The host path a DOS path names on a directory medium (for starting
  /// programs); false on other media or when the drive is not mapped.
  virtual bool HostPath(const std::string& path, std::string* host_path) = 0;
  /// Makes a DOS path absolute: "C:\DIR\NAME", letters of existing components
  /// as they are spelled on the medium. False when the drive is not mapped.
  virtual bool AbsolutePath(const std::string& path, std::string* absolute) = 0;
  /// AbsolutePath, HostPath and Stat of one path from one lookup; false (as
  /// AbsolutePath) when the drive is not mapped or the path is refused.
  virtual bool Locate(const std::string& path, Location* location) = 0;
  /// Completes what is still under way in the background for the changes
  /// made so far (a layer that records changes records the last of them);
  /// called after each command.
  virtual void FinishPending() {}
};

}  // namespace host::drives
