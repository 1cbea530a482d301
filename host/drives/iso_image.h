// Read-only access to ISO 9660 CD images: the volume identifier as the
// label, directories and files of levels 1 to 3, with their dates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/file_system.h"

namespace host::drives {

/// One directory entry of a CD image.
struct IsoEntry {
  std::string name;        ///< As recorded, without the ";1" version suffix
                           ///< and without a final dot ("README.TXT", "BIN").
  bool directory = false;  ///< True for a directory.
  uint8_t attributes = 0;  ///< kReadOnly always, kDirectory for directories.
  uint32_t size = 0;       ///< Size in bytes.
  uint64_t offset = 0;     ///< Where the contents start in the image file.
  int64_t mtime = 0;       ///< Recording time, seconds since 1970-01-01 UTC.
};

/// An opened CD image. Directories are read through the system's ISO 9660
/// library; file contents straight from the image file, where each file is
/// one contiguous extent. The image is never written.
class IsoImage {
 public:
  /// True when the 2048-byte sector 16 of a file holds a volume descriptor.
  static bool Recognize(const uint8_t* sector16, size_t n);

  /// Opens and checks an image. Null with a message when it cannot be read
  /// or holds no primary volume descriptor.
  static std::unique_ptr<IsoImage> Open(const std::string& path,
                                        std::string* err);
  ~IsoImage();

  /// The primary volume descriptor's volume identifier, trailing blanks
  /// removed ("" when it is blank).
  const std::string& label() const { return label_; }

  /// The entries of the directory at `path` ("/" or "/DIR/SUB", names as
  /// listed, any case) in recorded order, without "." and "..". Returns 0,
  /// ENOENT when there is no such directory, or EIO for a damaged one.
  int Directory(const std::string& path, std::vector<IsoEntry>* entries);

  /// Opens a file entry for reading. Reads of a file whose extent leaves the
  /// image fail.
  std::unique_ptr<File> OpenFile(const IsoEntry& entry);

  /// The size of the image file in bytes.
  uint64_t image_size() const { return image_size_; }

 private:
  IsoImage() = default;
  class ExtentFile;

  void* iso_ = nullptr;  // the library's handle
  int fd_ = -1;          // the image file, for contents
  uint64_t image_size_ = 0;
  std::string label_;
};

}  // namespace host::drives
