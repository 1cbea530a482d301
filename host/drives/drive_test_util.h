// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the drive tests: scratch directories, shell commands that
// build FAT images, files with known contents and dates.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/drives/file_system.h"

namespace host::drives::test_util {

/// A fresh directory under the temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

/// Runs a shell command; true when it exits with status 0. Its standard
/// output is dropped.
bool Shell(const std::string& command);

/// Quotes text for the shell.
std::string Quote(const std::string& text);

/// Deterministic bytes that differ from cluster to cluster.
std::string Pattern(size_t size, unsigned seed);

/// Writes a host file; sets its last-write time unless mtime is negative.
void WriteFile(const std::string& path, const std::string& content,
               int64_t mtime = -1);

/// Reads a host file whole ("" when it cannot be read).
std::string ReadHostFile(const std::string& path);

/// Reads an open file to its end in reads of `chunk` bytes; false when a read
/// fails.
bool ReadToEnd(File* file, std::string* content, size_t chunk = 65536);

/// True when a report of `fsck.fat -n` finds nothing worse than what a
/// write cut short may leave on a FAT volume: clusters no entry holds, a
/// file's chain longer than its size, FAT copies that differ where the first
/// is right (the lines naming a file, and the summary, come with them).
bool OnlyClustersToReclaim(const std::string& report);

/// Overwrites bytes of a file at an offset.
void PatchFile(const std::string& path, uint64_t offset,
               const std::string& bytes);

/// How RawToImageDisk lays a raw floppy image out as an ImageDisk image.
struct Conversion {
  uint32_t sectors_per_track = 9;  ///< Of the raw image's geometry.
  uint32_t heads = 2;              ///< Of the raw image's geometry.
  uint32_t interleave = 1;         ///< Numbering map order: 1 = in order.
  bool fill_sectors = true;        ///< Uniform sectors as one fill byte.
  bool reverse_tracks = false;     ///< Store the tracks last to first.
  bool maps = false;               ///< Add cylinder and head maps.
  /// Record type for chosen logical sectors (else 1 or 2).
  std::vector<std::pair<uint32_t, uint8_t>> types;
};

/// An ImageDisk image of a raw image of 512-byte sectors.
std::vector<uint8_t> ToImageDisk(const std::string& raw,
                                 const Conversion& conversion);

}  // namespace host::drives::test_util
