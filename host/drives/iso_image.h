// SPDX-License-Identifier: GPL-3.0-or-later
// Read-only access to ISO 9660 CD images as an image volume: the volume
// identifier as the label, directories and files of levels 1 to 3, with
// their dates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/image_medium.h"

namespace host::drives {

/// An opened CD image. Directories are read through the system's ISO 9660
/// library; file contents from the image's bytes, where each file is one
/// contiguous extent. Names are as recorded without the ";1" version suffix
/// and without a final dot ("README.TXT", "BIN"); every entry is read-only.
/// The image is never written.
class IsoImage : public ImageVolume {
 public:
  /// True when `sector16` (the 2048-byte sector 16 of a file) holds a
  /// volume descriptor.
  static bool Recognize(const uint8_t* sector16, size_t n);

  /// Opens the image file at `path`, whose bytes `source` serves. Null with
  /// "path: reason" when it holds no readable primary volume descriptor.
  static std::unique_ptr<IsoImage> Open(std::shared_ptr<ByteSource> source,
                                        const std::string& path,
                                        std::string* err);
  ~IsoImage() override;

  /// The primary volume descriptor's volume identifier, trailing blanks
  /// removed ("" when it is blank).
  bool Label(std::string* label) override;
  /// 2048-byte units, all in use.
  bool FreeSpace(Allocation* allocation) override;
  /// The entries of a directory in recorded order, without "." and "..";
  /// `start` of each entry is its first sector. kIo for a damaged one.
  Error List(const VolumeEntry* directory,
             const std::vector<VolumeEntry>** entries) override;
  /// Reads of a file whose extent leaves the image fail.
  std::unique_ptr<File> Open(const VolumeEntry& file) override;

 private:
  IsoImage() = default;
  class ExtentFile;
  // Where a directory's records lie: first sector and size in bytes.
  struct Extent {
    uint64_t sector = 0;
    uint64_t bytes = 0;
  };
  struct Directory {
    std::string path;  // as recorded, for the library: "/SETUP/DATA/"
    Extent extent;
  };
  // True when the extent lies within the image.
  bool Inside(const Extent& extent) const;

  void* iso_ = nullptr;  // the library's handle
  std::shared_ptr<ByteSource> source_;
  std::string label_;
  Extent root_;
  // Each directory listed so far, by its first sector; the library reads
  // directories by path.
  std::map<uint64_t, Directory> directories_;
  std::vector<VolumeEntry> listed_;
};

}  // namespace host::drives
