// SPDX-License-Identifier: GPL-3.0-or-later
// Read-only access to FAT12/FAT16 disk image files: boot sector, directories,
// file contents, volume label and allocation figures.
#pragma once

#include <array>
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
  uint32_t fat_count = 0;      ///< Copies of the FAT.
  uint64_t fat_bytes = 0;      ///< Bytes of one copy.
  uint64_t root_offset = 0;    ///< Byte offset of the root directory.
  uint32_t root_entries = 0;   ///< Slots in the root directory.
  uint64_t data_offset = 0;    ///< Byte offset of cluster 2.
  std::string
      boot_label;  ///< Label field of the extended boot record, trimmed.
};

/// An opened FAT12/FAT16 volume. The FAT is read once and kept; directories
/// are cached in a bounded table; file data is read on demand. Over a
/// writable source the calls of the writing part below change it, one
/// on-disk structure at a time; FatMedium orders them so that the volume is
/// consistent after each write.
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

  // Writing. Each call writes at most one structure (data, the FAT copies, a
  // directory slot); false when the source refuses a write.

  /// True when the source is writable and the volume lies wholly inside it.
  bool writable() const { return writable_; }
  uint32_t cluster_bytes() const {
    return geometry_.sectors_per_cluster * geometry_.bytes_per_sector;
  }
  /// Where the data of a cluster (2 to cluster_count + 1) starts.
  uint64_t ClusterOffset(uint32_t cluster) const;
  /// The clusters of the chain from `first`, in order; false when it leaves
  /// the volume or loops. An empty list for first 0.
  [[nodiscard]] bool Clusters(uint32_t first,
                              std::vector<uint32_t>* clusters) const;
  /// Takes a free cluster, marks it as the end of a chain and links it after
  /// `previous` (0: none), in memory; the FAT copies follow at the next
  /// FlushFat. 0 when the volume is full.
  uint32_t Allocate(uint32_t previous);
  /// Marks `cluster` as the end of its chain and frees what followed it, or
  /// frees the whole chain from `first` (FreeChain), in memory.
  void EndChainAt(uint32_t cluster);
  void FreeChain(uint32_t first);
  /// Writes the part of the FAT changed since the last flush to every copy,
  /// the first copy first.
  [[nodiscard]] bool FlushFat();
  /// Writes bytes at an offset of the image.
  [[nodiscard]] bool WriteAt(uint64_t offset, const void* buffer, size_t n);
  [[nodiscard]] bool ReadAt(uint64_t offset, void* buffer, size_t n);
  [[nodiscard]] bool Sync() { return source_->Sync(); }

  /// The 32 bytes of slot `index` of the directory starting at `directory`
  /// (0: the root).
  [[nodiscard]] bool ReadSlot(uint32_t directory, uint32_t index,
                              uint8_t slot[32]);
  /// Writes a slot and brings the cached listing of its directory up to date.
  [[nodiscard]] bool WriteSlot(uint32_t directory, uint32_t index,
                               const uint8_t slot[32]);
  /// Finds a free slot in a directory for a new entry, growing a
  /// subdirectory by a zeroed cluster (data, then the FAT) when it is full;
  /// kNoSpace when the root or the volume is full.
  [[nodiscard]] Error FreeSlot(uint32_t directory, uint32_t* index);
  /// Deletes the long-name parts stored just before slot `index`, so that
  /// the short entry can change or go without leaving them orphaned.
  [[nodiscard]] bool DropLongName(uint32_t directory, uint32_t index);
  /// Forgets what is known of the directory starting at `cluster`, which
  /// has just been made there.
  void Forget(uint32_t cluster);

 private:
  struct Extent {
    uint64_t file_offset;   // where the run starts in the file
    uint64_t image_offset;  // where it starts in the image
    uint64_t length;        // bytes in the run
  };
  class ImageFile;

  // The free and unused slots of a directory that is being written to.
  struct Space {
    std::vector<Extent> runs;       // where its slots lie
    uint32_t slots = 0;             // slots in those runs
    uint32_t end = 0;               // first never-used slot: the rest are free
    std::vector<uint32_t> deleted;  // deleted slots before end
  };

  // FAT times (local time) as seconds since the epoch. mktime reads the
  // zone again on every call, a status query of its file each time; the
  // entries of a volume share few hours, so each hour is converted once and
  // a time inside it is its start plus minutes and seconds, where the hour
  // has no change of the zone's offset inside it.
  class LocalClock {
   public:
    int64_t ToUnix(uint16_t date, uint16_t time);

   private:
    struct Hour {
      uint32_t key = UINT32_MAX;  // date << 5 | hour
      int64_t start = 0;          // its first second; -1: not linear
    };
    std::array<Hour, 64> hours_;
  };

  FatImage() = default;
  uint16_t FatValue(uint32_t cluster) const;
  void SetFat(uint32_t cluster, uint16_t value);
  bool SlotOffset(uint32_t directory, uint32_t index, uint64_t* offset);
  Space* SpaceOf(uint32_t directory);
  // Follows the chain from `first` far enough to cover `bytes` (all of it when
  // bytes is UINT64_MAX) and merges adjacent clusters into runs. False when
  // the chain leaves the volume, loops or ends too early.
  bool Chain(uint32_t first, uint64_t bytes,
             std::vector<Extent>* extents) const;
  static bool Overlap(const std::vector<Extent>& runs);
  int ReadDirectory(uint32_t cluster, std::vector<FatEntry>* entries);

  std::shared_ptr<ByteSource> source_;
  FatGeometry geometry_;
  std::vector<uint16_t>
      fat_;  // next cluster of every cluster; 0xFFFF ends a chain
  std::map<uint32_t, std::vector<FatEntry>> directories_;
  std::string root_label_;
  bool root_label_known_ = false;

  bool writable_ = false;
  std::vector<uint8_t> fat_raw_;  // the first FAT as stored, when writable
  size_t dirty_begin_ = SIZE_MAX, dirty_end_ = 0;  // changed bytes of it
  uint32_t next_free_ = 2;                         // where Allocate looks
  std::map<uint32_t, Space> spaces_;
  LocalClock clock_;
};

/// Converts seconds since the epoch to a FAT date and time (local time, in
/// 2-second steps, within 1980 to 2107).
void UnixToFatTime(int64_t mtime, uint16_t* date, uint16_t* time);

/// Converts a FAT date and time (local time) to seconds since the epoch.
int64_t FatTimeToUnix(uint16_t date, uint16_t time);

}  // namespace host::drives
