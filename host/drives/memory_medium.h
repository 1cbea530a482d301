// SPDX-License-Identifier: GPL-3.0-or-later
// A medium held in memory, for unit tests and fuzz targets: the drive table
// and every executor above it run unchanged on it, with no host file behind
// it and no time spent in the kernel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/medium.h"

namespace host::drives {

/// A read-write medium whose files live in memory. It answers as a directory
/// medium does: case-insensitive lookups that pick the exact spelling, else
/// the all-capitals one, else the smallest; listings in case-insensitive
/// name order with "." and ".." first in subdirectories; read-only files that
/// cannot be opened for writing, truncated or deleted (kAccessDenied). New
/// files are stamped with `now` (settable), so tests need no clock.
class MemoryMedium : public Medium {
 public:
  /// A medium of `capacity` bytes (free space counts the bytes of the files)
  /// with the given label.
  explicit MemoryMedium(std::string label = "", uint64_t capacity = 1 << 30);
  ~MemoryMedium() override;

  // Direct access for setting up and checking, on paths from the root with
  // "/" or "\" separators, spelled exactly as stored.
  /// Writes a file, making its directories; the file gets mtime and the DOS
  /// attributes given.
  void Put(const std::string& path, const std::string& content,
           int64_t mtime = 0, uint8_t attributes = 0);
  /// Makes a directory and its parents.
  void PutDirectory(const std::string& path);
  /// The content of a file; false when there is none.
  bool Get(const std::string& path, std::string* content) const;
  /// The status of a file or directory; false when there is none.
  bool Status(const std::string& path, FileStatus* status) const;
  /// Removes a file or a directory with everything below it.
  void Erase(const std::string& path);
  /// The names in a directory, in listing order ("." and ".." left out).
  std::vector<std::string> Names(const std::string& directory) const;
  /// The time given to files made or written from now on.
  void set_now(int64_t now) { now_ = now; }

  bool Label(std::string* label) override;
  bool FreeSpace(Allocation* allocation) override;
  Error Lookup(MediumPath* path, FileStatus* status) override;
  bool HostPath(const MediumPath&, std::string*) override { return false; }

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

  struct Node;  // a file or a directory

 private:
  class MemoryFile;
  // The walk of a path: the nodes found, and why the walk stopped.
  struct Walk {
    std::vector<Node*> nodes;  // the root, then one per found part
    MediumPath parts;          // found parts as stored, the rest as given
    int missing = 0;           // ENOENT or ENOTDIR when not all were found
    bool exists() const { return nodes.size() == parts.size() + 1; }
    Node* last() const { return nodes.back(); }
    // Zero when the parent of the last part exists, so it can be made.
    int ParentError() const;
  };
  Walk Find(const MediumPath& path) const;
  static MediumPath Split(const std::string& path);
  static FileStatus StatusOf(const Node& node);
  uint64_t Used() const;

  std::string label_;
  uint64_t capacity_;
  int64_t now_ = 0;
  std::unique_ptr<Node> root_;
};

}  // namespace host::drives
