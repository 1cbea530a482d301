// SPDX-License-Identifier: GPL-3.0-or-later
// FAT12 floppy image writer: lays a host directory tree out as a new disk
// image of one of the standard floppy sizes, with its volume label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/drives/file_system.h"

namespace tools {

/// The geometry and boot-sector figures of one standard floppy size.
struct FloppyFormat {
  unsigned kib;                 ///< Size in KiB, as given to -s.
  uint16_t total_sectors;       ///< 512-byte sectors on the disk.
  uint8_t sectors_per_cluster;  ///< Allocation unit in sectors.
  uint16_t root_entries;        ///< Slots in the root directory.
  uint8_t media;                ///< Media descriptor byte.
  uint16_t fat_sectors;         ///< Sectors of one FAT copy.
  uint16_t sectors_per_track;   ///< Sectors on one track.
  uint16_t heads;               ///< Sides.
};

/// The format of a size in KiB (160, 180, 320, 360, 720, 1200, 1440, 1680 or
/// 2880), or null for any other size.
const FloppyFormat* FindFloppyFormat(unsigned kib);

/// The sizes FindFloppyFormat knows, smallest first.
std::vector<unsigned> FloppySizes();

/// Checks a volume label: at most 11 characters, each allowed in a label.
/// Lower-case letters are taken as upper case. Returns the label to store, or
/// false with a message.
bool NormalizeVolumeLabel(const std::string& label, std::string* stored,
                          std::string* err);

/// True when `name` is a valid upper-case 8.3 name: one to eight name
/// characters, optionally a dot and one to three more, each an upper-case
/// letter, a digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsValidShortName(const std::string& name);

/// Stores 16 and 32 bits little-endian, as every field of a disk is.
void Put16(uint8_t* p, uint32_t v);
void Put32(uint8_t* p, uint32_t v);

/// Puts the code that tells a started disk is no system disk at `code`
/// (33 bytes) and its message at `message`, which must lie at offset 0x60 of
/// the sector.
void PutBootCode(uint8_t* code, uint8_t* message);

/// Builds the image of `format` holding the tree under the host directory
/// `source` (read through `files`, which lists host directories with
/// attributes and dates) with the volume label `label` ("" for none). On
/// failure, returns false with a message naming the file that could not be
/// stored (an invalid name, two names that are one in upper case, a tree
/// that does not fit, a read error). Lower-case names are stored in upper
/// case.
bool BuildFloppyImage(host::drives::FileSystem& files,
                      const FloppyFormat& format, const std::string& label,
                      const std::string& source, std::vector<uint8_t>* image,
                      std::string* err);

/// Builds the image and writes it to `path` through a temporary file beside
/// it, so that a failed run leaves no image behind and never a partial one
/// in place of an existing file.
bool WriteFloppyImage(host::drives::FileSystem& files,
                      const FloppyFormat& format, const std::string& label,
                      const std::string& source, const std::string& path,
                      std::string* err);

}  // namespace tools
