// Read-only access to FAT12/FAT16 disk image files: boot sector, directories,
// file contents, volume label and allocation figures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/image_medium.h"

namespace host::drives {

/// A directory entry of a FAT image; start is its first cluster.
using FatEntry = VolumeEntry;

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

/// An opened FAT12/FAT16 volume. The FAT is read once and kept; directories
/// are cached in a bounded table; file data is read on demand. The image is
/// never written.
class FatImage : public ImageVolume {
 public:
  /// Opens and checks the volume in source: an unpartitioned image, or the
  /// first FAT partition of a partitioned one. Null with "name: reason" in
  /// *err when it holds none.
  static std::unique_ptr<FatImage> Open(std::shared_ptr<ByteSource> source,
                                        const std::string& name,
                                        std::string* err);
  ~FatImage() override;

  const FatGeometry& geometry() const { return geometry_; }

  /// The volume label ("" when there is none): the root directory's volume
  /// entry, else the boot sector's label field; "NO NAME" counts as none.
  bool Label(std::string* label) override;
  /// Sector and cluster sizes from the boot sector; free units are the
  /// clusters not allocated to anything.
  bool FreeSpace(Allocation* allocation) override;
  /// The entries in directory-entry order, without deleted, long-name and
  /// volume-label entries; a subdirectory without a cluster gives EIO.
  Error List(const FatEntry* directory,
             const std::vector<FatEntry>** entries) override;
  /// Reads of a file whose cluster chain is damaged (shorter than its size,
  /// looping, leaving the volume) fail.
  std::unique_ptr<File> Open(const FatEntry& file) override;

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

  std::shared_ptr<ByteSource> source_;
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
