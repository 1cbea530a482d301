// SPDX-License-Identifier: GPL-3.0-or-later
// What a drive letter holds: one medium (a host directory, a disk image, or
// memory in the tests) answering the file calls on paths from its root.
//
// The drive table (drive_table.h) takes a DOS path apart (dos_path.h), picks
// the drive's inserted medium and hands it the path's components; a medium
// never sees a drive letter, a current directory or "..". A new kind of
// medium implements this interface and is made by OpenMedium
// (drive_mapping.h) from a --drive source; a new read-only disk-image format
// plugs in one level lower, as an ImageVolume or a ByteSource of
// image_medium.h, and gets the lookups and the read-only answers of
// ImageMedium for free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/dos_path.h"
#include "host/drives/file_system.h"

namespace host::drives {

/// Allocation figures of a drive, capped so that their product fits in 31 bits.
struct Allocation {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_unit = 0;
  uint32_t total_units = 0;
  uint32_t free_units = 0;
};

/// Caps the unit counts so that bytes per sector x sectors per unit x units
/// fits in 31 bits (old callers compute it in 32 signed bits).
void CapAllocation(Allocation* allocation);

/// One medium. Paths are components from the medium's root as the caller
/// spelled them; components are matched without regard to the case of A-Z
/// against what exists, and new names are made as given. The calls return
/// what the FileSystem calls of the same name return.
class Medium {
 public:
  virtual ~Medium() = default;

  /// The volume label ("" when there is none); false when the medium cannot
  /// be read.
  virtual bool Label(std::string* label) = 0;
  /// Allocation figures, uncapped; false when unknown.
  virtual bool FreeSpace(Allocation* allocation) = 0;
  /// Respells the leading components of *path that exist as the medium
  /// spells them, and gives the status of the whole path when it exists.
  /// kNone when it exists, else why not (kNotFound, kNotADirectory,
  /// kAccessDenied, kIo).
  virtual Error Lookup(MediumPath* path, FileStatus* status) = 0;
  /// The host path that path names, for starting programs from it; false on
  /// media that are no host directory.
  virtual bool HostPath(const MediumPath& path, std::string* host_path) = 0;
  /// Lookup and HostPath of one path in one call: *path respelled and the
  /// status as Lookup gives them, *host_path as HostPath gives it ("" where
  /// it gives none). A medium that can answers from one resolution.
  virtual Error Locate(MediumPath* path, FileStatus* status,
                       std::string* host_path) {
    Error rc = Lookup(path, status);
    if (!HostPath(*path, host_path)) host_path->clear();
    return rc;
  }

  virtual Error OpenRead(const MediumPath& path,
                         std::unique_ptr<File>* file) = 0;
  virtual Error Create(const MediumPath& path, bool exclusive,
                       std::unique_ptr<File>* file) = 0;
  virtual Error OpenReadWrite(const MediumPath& path,
                              std::unique_ptr<File>* file) = 0;
  virtual Error List(const MediumPath& directory,
                     std::vector<DirEntry>* entries) = 0;
  virtual Error SetModTime(const MediumPath& path, int64_t mtime) = 0;
  virtual Error SetAttributes(const MediumPath& path, uint8_t attributes) = 0;
  virtual Error Remove(const MediumPath& path) = 0;
  virtual Error Rename(const MediumPath& from, const MediumPath& to) = 0;
  virtual Error Replace(const MediumPath& from, const MediumPath& to) = 0;
  virtual Error MakeDirectory(const MediumPath& path) = 0;
  /// Removes an empty directory: kNotEmpty when it holds entries; media that
  /// cannot remove one say kUnsupported (or kReadOnly).
  virtual Error RemoveDirectory(const MediumPath& /*path*/) {
    return Error::kUnsupported;
  }
};

}  // namespace host::drives
