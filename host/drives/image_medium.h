// SPDX-License-Identifier: GPL-3.0-or-later
// Read-only media made from disk image files, in two layers a new image
// format plugs into:
//
//   ByteSource   the image's bytes at any offset. A plain image file is one
//                (OpenHostSource); a container format that stores its
//                sectors with headers or compressed provides one that serves
//                the plain sectors, and the file systems below read it as
//                they read a plain image.
//   ImageVolume  the file system inside: its directories in their own order,
//                its files, its label and allocation. FatImage reads FAT12
//                and FAT16; another file system implements this interface.
//
// ImageMedium turns any ImageVolume into a Medium: it matches path
// components without regard to case, answers the status and listing calls,
// and refuses every write with kReadOnly. FatMedium (fat_medium.h) is the
// one that writes: a FAT volume on a writable source. OpenImageMedium knows the
// formats: to add one, recognise its content there (before the FAT check when
// the FAT check could take it for FAT) and build its source and volume.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/drives/medium.h"

namespace host::drives {

/// The bytes of an image, shared by the volume and the files open in it.
/// Reads may come from several threads at once.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads exactly n bytes at offset; false on an error or past the end.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t n) = 0;
  /// The number of bytes.
  virtual uint64_t Size() const = 0;
  /// The host descriptor whose bytes these are at the same offsets, for
  /// copies inside the kernel; -1 when there is none (memory, or bytes
  /// decoded from a container format).
  virtual int host_descriptor() const { return -1; }
  /// Writes exactly n bytes at offset inside the bytes there are; false on an
  /// error, past the end, or when the source is read-only.
  virtual bool WriteAt(uint64_t /*offset*/, const void* /*buffer*/,
                       size_t /*n*/) {
    return false;
  }
  /// True when WriteAt may succeed.
  virtual bool writable() const { return false; }
  /// Makes what was written durable; false on failure.
  virtual bool Sync() { return true; }
};

/// A host file as a ByteSource; null with "path: reason" in *err when it
/// cannot be opened or is no regular file.
std::shared_ptr<ByteSource> OpenHostSource(const std::string& path,
                                           std::string* err);
/// The same, opened for writing too when `writable` is set and the host lets
/// the file be written; a file it does not let be written is opened
/// read-only.
std::shared_ptr<ByteSource> OpenHostSource(const std::string& path,
                                           bool writable, std::string* err);
/// Bytes held in memory as a ByteSource (tests and fuzz targets); writable
/// within their size.
std::shared_ptr<ByteSource> MemorySource(std::string bytes);

/// One directory entry of an image volume.
struct VolumeEntry {
  std::string name;        ///< As the volume spells it: "README.TXT", "..".
  uint8_t attributes = 0;  ///< DOS attribute byte; kDirectory for directories.
  uint64_t size = 0;       ///< Size in bytes (0 for directories).
  uint64_t start = 0;      ///< Where the volume finds its data (FAT: the
                           ///< first cluster, 0 for none or the root).
  int64_t mtime = 0;       ///< Last-write time, seconds since 1970-01-01 UTC.
  uint32_t slot = 0;       ///< FAT: the entry's index in its directory.

  bool directory() const { return (attributes & kDirectory) != 0; }
};

/// A read-only file system inside an image.
class ImageVolume {
 public:
  virtual ~ImageVolume() = default;
  /// The volume label ("" when there is none); false when unreadable.
  virtual bool Label(std::string* label) = 0;
  /// Allocation figures, uncapped.
  virtual bool FreeSpace(Allocation* allocation) = 0;
  /// The entries of `directory` (null for the root) in the volume's own
  /// order, "." and ".." included where the volume stores them; kIo for a
  /// damaged directory. The list stays valid until the next call.
  virtual Error List(const VolumeEntry* directory,
                     const std::vector<VolumeEntry>** entries) = 0;
  /// Opens a file entry for reading; reads of damaged data fail.
  virtual std::unique_ptr<File> Open(const VolumeEntry& file) = 0;
};

/// A Medium over an ImageVolume.
class ImageMedium : public Medium {
 public:
  /// `unchanging`: no write changes the volume's directory lists, so the
  /// places of their names are worth keeping (a medium that writes them
  /// searches each list whole).
  explicit ImageMedium(std::unique_ptr<ImageVolume> volume,
                       bool unchanging = true)
      : volume_(std::move(volume)), unchanging_(unchanging) {}

  bool Label(std::string* label) override { return volume_->Label(label); }
  bool FreeSpace(Allocation* allocation) override {
    return volume_->FreeSpace(allocation);
  }
  Error Lookup(MediumPath* path, FileStatus* status) override;
  bool HostPath(const MediumPath&, std::string*) override { return false; }

  Error OpenRead(const MediumPath& path, std::unique_ptr<File>* file) override;
  Error Create(const MediumPath&, bool, std::unique_ptr<File>*) override;
  Error OpenReadWrite(const MediumPath& path,
                      std::unique_ptr<File>* file) override;
  Error List(const MediumPath& directory,
             std::vector<DirEntry>* entries) override;
  Error SetModTime(const MediumPath& path, int64_t mtime) override;
  Error SetAttributes(const MediumPath& path, uint8_t attributes) override;
  Error Remove(const MediumPath& path) override;
  Error Rename(const MediumPath& from, const MediumPath& to) override;
  Error Replace(const MediumPath& from, const MediumPath& to) override;
  Error MakeDirectory(const MediumPath& path) override;
  Error RemoveDirectory(const MediumPath&) override { return Error::kReadOnly; }

 protected:
  // Walks path; *entry is its deepest found entry (the root has kDirectory
  // and start 0), *found the count of parts found, and *parent (when given)
  // the directory that holds *entry. 0, or the errno value of why the walk
  // stopped.
  int Walk(MediumPath* path, VolumeEntry* entry, size_t* found,
           VolumeEntry* parent = nullptr);

 private:
  // Where names lie in the directory lists searched last, so that a copy of
  // many files finds each in one probe instead of a pass over its directory.
  // A place is a hint only: the entry found there is checked against the
  // name, and a name the hints lack (or whose entry moved) is searched for
  // in the whole list, so a list changed by a write answers as before.
  struct NamePlaces {
    const std::vector<VolumeEntry>* list = nullptr;
    size_t size = 0;
    std::unordered_map<std::string, size_t> first;  // by name in capitals
    uint64_t used = 0;  // last use, so the one used longest ago makes room
  };
  const VolumeEntry* FindEntry(const std::vector<VolumeEntry>& entries,
                               const std::string& want);
  std::unique_ptr<ImageVolume> volume_;
  bool unchanging_;
  std::array<NamePlaces, 4> places_;
  uint64_t uses_ = 0;
};

/// Opens an image file as a medium, its format known from its content. Null
/// with "path: reason" in *err when it is no image we can read. With
/// `writable` set, a FAT image whose host file may be written and that holds
/// its whole volume is opened read-write (FatMedium); any other stays
/// read-only.
std::unique_ptr<Medium> OpenImageMedium(const std::string& path,
                                        std::string* err,
                                        bool writable = false);

}  // namespace host::drives
