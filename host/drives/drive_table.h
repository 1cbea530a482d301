// The drives the installer believes it has: letters mapped to media (host
// directories or FAT disk images), DOS paths resolved on them, the current
// drive and per-drive current directories, volume labels, free space and the
// disk changer of removable drives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/file_system.h"

namespace host::drives {

/// One medium that a drive letter can hold.
struct MediumSource {
  std::string path;  ///< Host directory or image file (absolute or relative to
                     ///< the cwd).
  bool image = false;  ///< True for a FAT12/FAT16 image file (read-only).
  std::string
      label;  ///< Directory media: the label given as DIR@LABEL, else empty.
};

/// Allocation figures of a drive, capped so that their product fits in 31 bits.
struct Allocation {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_unit = 0;
  uint32_t total_units = 0;
  uint32_t free_units = 0;
};

/// Drive numbers: 1 is A:, 26 is Z:; 0 means the current drive where a call
/// takes a drive number.
///
/// DOS paths: an optional drive letter with ":", "\" or "/" separators,
/// absolute or relative to the drive's current directory. Components are
/// matched case-insensitively (A-Z only) against what exists; new names are
/// created as given. ".." at a drive's root stays at the root, so no DOS path
/// ever reaches a host file outside its drive's source, and a symbolic link on
/// a directory medium that leads outside it is not followed. Paths longer than
/// 127 characters are refused with ENAMETOOLONG. Image media are read-only:
/// writes give EROFS.
class DriveTable : public FileSystem {
 public:
  DriveTable();
  ~DriveTable() override;

  /// Parses a --drive value "L:=SOURCE[,SOURCE...]": a SOURCE is an image file
  /// or a directory optionally followed by "@LABEL". False with a message
  /// naming the problem.
  static bool ParseMapping(const std::string& text, char* letter,
                           std::vector<MediumSource>* sources,
                           std::string* err);

  /// Maps a drive letter to its media; several media make it removable, the
  /// first one inserted. Fails with a message when a source does not exist
  /// or an image cannot be read as FAT... unless create_directory is set, in
  /// which case a missing single directory source is created (drive C:'s
  /// default).
  bool Map(char letter, const std::vector<MediumSource>& sources,
           bool create_directory, std::string* err);
  /// True when the drive has media.
  bool IsMapped(int drive) const;

  /// The current drive, 1 for A:.
  int CurrentDrive() const;
  /// Makes a mapped drive current; false (and no change) otherwise.
  bool SelectDrive(int drive);
  /// The drive's current directory with its letter, "C:\" or "C:\APPS\BIN".
  bool CurrentDirectory(int drive, std::string* path) const;
  /// Changes the current directory of the path's drive (the current drive when
  /// the path has no letter); the current drive does not change. False when
  /// the directory does not exist.
  bool ChangeDirectory(const std::string& path);

  /// The volume label of the medium in the drive ("" when it has none). False
  /// when the drive holds no readable medium.
  bool VolumeLabel(int drive, std::string* label);
  /// Allocation figures of the drive's medium; false when unknown.
  bool FreeSpace(int drive, Allocation* allocation);

  /// The disk changer: call when the user has answered a disk prompt for this
  /// drive with go-on. The first such answer keeps the medium; each later one
  /// inserts the next medium (wrapping). When expected_label is not empty and
  /// that medium does not carry it, the first medium from there on (wrapping)
  /// that does is inserted instead. A drive with one medium never changes.
  void DiskPromptAnswered(int drive, const std::string& expected_label);

  /// The host path a DOS path names on a directory medium (for starting
  /// programs); false on image media or when the path leaves the drive.
  bool HostPath(const std::string& path, std::string* host_path);

  /// Makes a DOS path absolute: "C:\DIR\NAME", letters of existing components
  /// as they are spelled on the medium. False when the drive is not mapped.
  bool AbsolutePath(const std::string& path, std::string* absolute);

  /// Lets directory media resolve a path spelled as on disk in one kernel
  /// call that cannot leave the medium (the default where the kernel has
  /// it); off, every lookup walks the path one component at a time, as on
  /// kernels without it. The answers are the same either way.
  void UseKernelResolution(bool on);

  // FileSystem, on DOS paths.
  int OpenRead(const std::string& path, std::unique_ptr<File>* file) override;
  int Create(const std::string& path, bool exclusive,
             std::unique_ptr<File>* file) override;
  int OpenReadWrite(const std::string& path,
                    std::unique_ptr<File>* file) override;
  int Stat(const std::string& path, FileStatus* status) override;
  int List(const std::string& directory,
           std::vector<DirEntry>* entries) override;
  int SetModTime(const std::string& path, int64_t mtime) override;
  int SetAttributes(const std::string& path, uint8_t attributes) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int MakeDirectory(const std::string& path) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::drives
