// SPDX-License-Identifier: GPL-3.0-or-later
// A host directory as a read-write medium: case-insensitive lookups that
// never leave the directory, symbolic links followed only while they stay
// inside it, and the name lists of recently searched directories kept.
#pragma once

#include <memory>
#include <string>

#include "host/drives/medium.h"

namespace host::drives {

/// A directory medium. Paths are looked up in the fewest host calls: a path
/// spelled as on disk in one kernel call that cannot leave the directory
/// (where the kernel has it), else the parent that way and the last name
/// from the parent's name list, else one component at a time from the root.
/// The answers are the same on every route.
class DirectoryMedium : public Medium {
 public:
  struct Options {
    bool kernel_resolution = true;  ///< Off: every lookup walks the path one
                                    ///< component at a time, and a listing
                                    ///< asks for attributes by path, as on
                                    ///< kernels without a contained-open
                                    ///< call or calls at a descriptor.
  };

  /// Opens the directory at host_path with the label it was given ("" for
  /// none). Null with "path: reason" in *err when it is no directory.
  static std::unique_ptr<DirectoryMedium> Open(const std::string& host_path,
                                               const std::string& label,
                                               std::string* err);
  static std::unique_ptr<DirectoryMedium> Open(const std::string& host_path,
                                               const std::string& label,
                                               const Options& options,
                                               std::string* err);
  ~DirectoryMedium() override;

  bool Label(std::string* label) override;
  bool FreeSpace(Allocation* allocation) override;
  Error Lookup(MediumPath* path, FileStatus* status) override;
  bool HostPath(const MediumPath& path, std::string* host_path) override;
  /// A missing path's resolution is kept for the next call when that is a
  /// Locate or Create of the same path (a copy's step asks where a file
  /// goes, then makes it there), while its parent directory is unchanged.
  Error Locate(MediumPath* path, FileStatus* status,
               std::string* host_path) override;

  Error OpenRead(const MediumPath& path, std::unique_ptr<File>* file) override;
  Error Create(const MediumPath& path, bool exclusive,
               std::unique_ptr<File>* file) override;
  Error OpenReadWrite(const MediumPath& path,
                      std::unique_ptr<File>* file) override;
  Error List(const MediumPath& directory,
             std::vector<DirEntry>* entries) override;
  Error SetModTime(const MediumPath& path, int64_t mtime) override;
  Error SetAttributes(const MediumPath& path, uint8_t attributes) override;
  Error Remove(const MediumPath& path) override;
  Error Rename(const MediumPath& from, const MediumPath& to) override;
  Error Replace(const MediumPath& from, const MediumPath& to) override;
  Error MakeDirectory(const MediumPath& path) override;

 private:
  struct Impl;
  explicit DirectoryMedium(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::drives
