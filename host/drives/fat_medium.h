// SPDX-License-Identifier: GPL-3.0-or-later
// A FAT12/FAT16 volume in a writable image file as a read-write medium: the
// lookups and reads of ImageMedium, and writes that keep the volume
// consistent after every single write to the image.
//
// Each change is made in the order data clusters, then every copy of the
// FAT, then the directory entry, and an entry never points at clusters that
// another entry holds. A run that stops after any write leaves at worst
// clusters that no entry holds (which a file system check reclaims), a file
// whose chain is longer than its size (the one being written), or FAT copies
// that differ where the first is right.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/drives/fat_image.h"
#include "host/drives/image_medium.h"

namespace host::drives {

class FatMedium : public ImageMedium {
 public:
  /// A medium over an image opened on a writable source; null with
  /// "path: reason" in *err when the volume cannot be written.
  static std::unique_ptr<Medium> Open(std::unique_ptr<FatImage> image,
                                      const std::string& path,
                                      std::string* err);

  /// Names are stored as upper-case 8.3 names; a name that is none gives
  /// kInvalidName. A file's data is committed (FAT, then its entry) when its
  /// date is set on the open file, when it is synced and when it is closed.
  Error Create(const MediumPath& path, bool exclusive,
               std::unique_ptr<File>* file) override;
  Error OpenReadWrite(const MediumPath& path,
                      std::unique_ptr<File>* file) override;
  Error SetModTime(const MediumPath& path, int64_t mtime) override;
  Error SetAttributes(const MediumPath& path, uint8_t attributes) override;
  Error Remove(const MediumPath& path) override;
  Error Rename(const MediumPath& from, const MediumPath& to) override;
  Error Replace(const MediumPath& from, const MediumPath& to) override;
  Error MakeDirectory(const MediumPath& path) override;
  Error RemoveDirectory(const MediumPath& path) override;

 private:
  class WriteFile;
  // Where an entry lies, and what it says.
  struct Found {
    MediumPath path;        // respelled as stored
    VolumeEntry entry;      // the entry (the root when path is empty)
    uint32_t directory{0};  // first cluster of the directory holding it
    bool exists = false;
    Error parent;  // why the entry's directory is unusable, or kNone
  };

  explicit FatMedium(FatImage* fat, std::unique_ptr<FatImage> image)
      : ImageMedium(std::move(image), /*unchanging=*/false), fat_(fat) {}
  Found Find(const MediumPath& path);
  // Rewrites fields of an entry's slot in place.
  Error Rewrite(uint32_t directory, uint32_t index, const uint8_t* name,
                int attributes, int64_t mtime);
  // Marks an entry and its long name deleted.
  Error Delete(uint32_t directory, uint32_t index);

  FatImage* fat_;
};

/// Turns a name into the 11 bytes of a FAT short name, upper case; false
/// when it is no 8.3 name.
[[nodiscard]] bool ShortName(const std::string& name, uint8_t raw[11]);

}  // namespace host::drives
