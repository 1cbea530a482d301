// SPDX-License-Identifier: GPL-3.0-or-later
// Hard-disk image writer: a new partitioned disk for a PC emulator, with one
// FAT volume, and a host directory tree copied into it.
#pragma once

#include <cstdint>
#include <string>

#include "host/drives/file_system.h"

namespace tools {

/// The layout of a new hard disk of `mib` MiB (1 to 2047): an MBR with one
/// partition from sector 63 on, FAT12 below 16 MiB and FAT16 from there.
struct HardDiskFormat {
  uint32_t total_sectors = 0;      ///< 512-byte sectors of the disk.
  uint32_t partition_start = 63;   ///< First sector of the partition.
  uint32_t partition_sectors = 0;  ///< Sectors of the partition.
  uint8_t partition_type = 0;      ///< 0x01, 0x04 or 0x06.
  int fat_bits = 0;                ///< 12 or 16.
  uint8_t sectors_per_cluster = 0;
  uint16_t fat_sectors = 0;  ///< Sectors of one FAT copy.
  uint32_t clusters = 0;     ///< Data clusters.
};

/// The layout for a size in MiB; false for a size outside 1 to 2047.
[[nodiscard]] bool HardDiskLayout(unsigned mib, HardDiskFormat* format);

/// Writes the empty disk of `mib` MiB with the volume label `label` to
/// `path`, then copies the tree under the host directory `source` (none when
/// empty) into its volume through the image medium. Lower-case names are
/// stored in upper case. The image is made beside `path` and moved there
/// only when complete; false with a message naming what failed.
[[nodiscard]] bool WriteHardDiskImage(host::drives::FileSystem& files,
                                      unsigned mib, const std::string& label,
                                      const std::string& source,
                                      const std::string& path,
                                      std::string* err);

}  // namespace tools
