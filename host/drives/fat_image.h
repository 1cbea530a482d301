// Read-only access to FAT12/FAT16 disk image files: boot sector, directories,
// file contents, volume label and allocation figures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/file_system.h"

namespace host::drives {

/// One directory entry of an image, as the old system sees it.
struct FatEntry {
  std::string name;        ///< 8.3 name: "README.TXT", "README", "." or "..".
  uint8_t attributes = 0;  ///< The entry's attribute byte.
  uint32_t size = 0;       ///< Size in bytes (0 for directories).
  uint32_t first_cluster =
      0;              ///< Start of the cluster chain; 0 for none (or the root).
  int64_t mtime = 0;  ///< Last-write time, seconds since 1970-01-01 UTC.

  bool directory() const { return (attributes & kDirectory) != 0; }
};

/// Geometry of an image, taken from its boot sector.
struct FatGeometry {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t cluster_count =
      0;             ///< Data clusters, numbered 2 to cluster_count + 1.
  int fat_bits = 0;  ///< 12 or 16.
  uint64_t volume_offset = 0;  ///< Byte offset of the volume in the image file.
  uint64_t fat_offset = 0;     ///< Byte offset of the first FAT.
  uint64_t root_offset = 0;    ///< Byte offset of the root directory.
  uint32_t root_entries = 0;   ///< Slots in the root directory.
  uint64_t data_offset = 0;    ///< Byte offset of cluster 2.
  std::string
      boot_label;  ///< Label field of the extended boot record, trimmed.
};

/// An opened image. The FAT is read once and kept; directories are cached in
/// a bounded table; file data is read on demand. The image is never written.
class FatImage {
 public:
  /// Opens and checks an image. Null with a message when the file cannot be
  /// read or holds no FAT12/FAT16 volume (an unpartitioned image, or the first
  /// FAT partition of a partitioned one).
  static std::unique_ptr<FatImage> Open(const std::string& path,
                                        std::string* err);
  ~FatImage();

  const FatGeometry& geometry() const { return geometry_; }

  /// The volume label ("" when there is none): the root directory's volume
  /// entry, else the boot sector's label field; "NO NAME" counts as none.
  bool VolumeLabel(std::string* label);

  /// The entries of the directory that starts at `cluster` (0 for the root)
  /// in directory-entry order, without deleted, long-name and volume-label
  /// entries. Returns 0 or EIO for a damaged directory. The pointer stays
  /// valid until the next call on this image.
  int Directory(uint32_t cluster, const std::vector<FatEntry>** entries);

  /// Opens a file entry for reading. Reads of a file whose cluster chain is
  /// damaged (shorter than its size, looping, leaving the volume) fail.
  std::unique_ptr<File> OpenFile(const FatEntry& entry);

  /// Clusters not allocated to anything.
  uint32_t FreeClusters() const;

 private:
  struct Extent {
    uint64_t file_offset;   // where the run starts in the file
    uint64_t image_offset;  // where it starts in the image
    uint64_t length;        // bytes in the run
  };
  class ImageFile;

  FatImage() = default;
  // Follows the chain from `first` far enough to cover `bytes` (all of it when
  // bytes is UINT64_MAX) and merges adjacent clusters into runs. False when
  // the chain leaves the volume, loops or ends too early.
  bool Chain(uint32_t first, uint64_t bytes,
             std::vector<Extent>* extents) const;
  uint64_t ClusterOffset(uint32_t cluster) const;
  int ReadDirectory(uint32_t cluster, std::vector<FatEntry>* entries);

  int fd_ = -1;
  FatGeometry geometry_;
  std::vector<uint16_t>
      fat_;  // next cluster of every cluster; 0xFFFF ends a chain
  std::map<uint32_t, std::vector<FatEntry>> directories_;
  std::string root_label_;
  bool root_label_known_ = false;
};

/// Converts a FAT date and time (local time) to seconds since the epoch.
int64_t FatTimeToUnix(uint16_t date, uint16_t time);

}  // namespace host::drives
