// SPDX-License-Identifier: GPL-3.0-or-later
// ImageDisk floppy images: the sector-by-sector image format of archived
// floppies, decoded into the disk's sectors in logical order, so the FAT
// reader works on the result as on a raw image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/image_medium.h"

namespace host::drives {

/// A decoded ImageDisk image: every sector of the disk at its logical place
/// (tracks by cylinder then head, sectors by their number), and which of them
/// hold data that was read from the disk.
class ImageDiskImage {
 public:
  /// True when `head` (the first bytes of a file) begins an ImageDisk image.
  static bool Recognize(const uint8_t* head, size_t n);

  /// Decodes a whole image file. Null with a message when the file is no
  /// ImageDisk image or its first track cannot be decoded. A track that is
  /// damaged or cut short ends the decoding: its sectors and those of every
  /// later track count as unreadable.
  static std::unique_ptr<ImageDiskImage> Decode(
      const std::vector<uint8_t>& file, std::string* err);

  uint32_t sector_size() const { return sector_size_; }
  uint32_t sectors_per_track() const { return sectors_per_track_; }
  uint32_t heads() const { return heads_; }
  uint32_t cylinders() const { return cylinders_; }
  /// Size of the logical disk in bytes.
  uint64_t size() const { return bytes_.size(); }
  /// The comment stored after the header line.
  const std::string& comment() const { return comment_; }

  /// Copies n bytes at a logical offset. False when the range leaves the disk
  /// or touches a sector that is unavailable, was recorded with a data error,
  /// or lies on a track the image does not hold: such a sector is a read
  /// error, never zeros.
  bool Read(uint64_t offset, void* buffer, size_t n) const;

  /// True when every sector of the range can be read.
  bool Readable(uint64_t offset, uint64_t n) const;

 private:
  ImageDiskImage() = default;

  std::vector<uint8_t> bytes_;  // the logical disk
  std::vector<bool> readable_;  // one flag per logical sector
  uint32_t sector_size_ = 0;
  uint32_t sectors_per_track_ = 0;
  uint32_t heads_ = 0;
  uint32_t cylinders_ = 0;
  std::string comment_;
};

/// The logical disk of an ImageDisk image file as the bytes a file system
/// reads: a read that touches an unreadable sector fails. Null with
/// "name: reason" when the file is no ImageDisk image we can decode.
std::shared_ptr<ByteSource> OpenImageDiskSource(ByteSource& file,
                                                const std::string& name,
                                                std::string* err);

}  // namespace host::drives
