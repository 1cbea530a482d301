// SPDX-License-Identifier: GPL-3.0-or-later
// A directory medium whose directory is made when something is first written
// to it, so that a run that writes nothing leaves no trace.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/drives/directory_medium.h"

namespace host::drives {

/// The host directory at host_path as a medium, whether or not it exists
/// yet. While it does not, the medium reads as an empty root (the root is a
/// directory with nothing in it; every other path is missing); the first
/// Create or MakeDirectory makes the directory and its missing parents, and
/// from then on every call goes to a DirectoryMedium on it. A relative
/// host_path is taken against the current directory at construction.
class DeferredDirectoryMedium : public Medium {
 public:
  /// Called with the directory's host path once this medium made it.
  using MadeNotice = std::function<void(const std::string& host_path)>;

  DeferredDirectoryMedium(std::string host_path, std::string label,
                          MadeNotice on_made = nullptr);
  ~DeferredDirectoryMedium() override;

  bool Label(std::string* label) override;
  bool FreeSpace(Allocation* allocation) override;
  Error Lookup(MediumPath* path, FileStatus* status) override;
  bool HostPath(const MediumPath& path, std::string* host_path) override;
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
  /// The medium on the directory once it exists (made by others too), else
  /// null.
  Medium* Existing();
  /// The medium on the directory, made first when missing.
  Error Made(Medium** medium);

  std::string host_path_;
  std::string label_;
  MadeNotice on_made_;
  std::unique_ptr<DirectoryMedium> inner_;
};

}  // namespace host::drives
