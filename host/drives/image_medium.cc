// SPDX-License-Identifier: GPL-3.0-or-later
// Image files as read-only media: byte sources, the lookup of paths in an
// image volume, and the choice of the volume's format.
#include "host/drives/image_medium.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "host/drives/fat_image.h"
#include "host/drives/fat_medium.h"
#include "host/drives/imagedisk.h"
#include "host/drives/iso_image.h"
#include "host/text/ascii.h"

namespace host::drives {
namespace {

// Owns the descriptor and closes it with the last reference. All transfers pass their own offsets
// to pread and pwrite, so threads sharing the source have no file position to disturb. The size is
// the one given on opening and isn't asked for again.
class HostSource : public ByteSource {
 public:
  HostSource(int fd, uint64_t size, bool writable)
      : fd_(fd), size_(size), writable_(writable) {}
  ~HostSource() override { ::close(fd_); }
  // Short reads are continued until n bytes are in. Reaching the end of the file first counts as
  // failure, and the buffer may then be partly filled.
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
      ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }
  uint64_t Size() const override { return size_; }
  int host_descriptor() const override { return fd_; }
  bool WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    // The offset is tested first so that size_ - offset can't wrap below zero. With size_ 1000 and
    // offset 990, 10 bytes are accepted and 11 refused. The test also keeps pwrite from
    // lengthening the file.
    if (!writable_ || offset > size_ || n > size_ - offset) return false;
    const char* p = static_cast<const char*>(buffer);
    while (n > 0) {
      ssize_t put = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      n -= static_cast<size_t>(put);
      offset += static_cast<uint64_t>(put);
    }
    return true;
  }
  bool writable() const override { return writable_; }
  // WriteAt never changes the file's length, so flushing the data with fdatasync is enough. A
  // read-only source has nothing to flush and succeeds.
  bool Sync() override { return !writable_ || ::fdatasync(fd_) == 0; }

 private:
  int fd_;
  uint64_t size_;
  bool writable_;
};

// Has no host descriptor, so it keeps the base class's -1. Both transfers check the range before
// copying, and zero bytes exactly at the end succeed.
class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    memcpy(buffer, bytes_.data() + offset, n);
    return true;
  }
  uint64_t Size() const override { return bytes_.size(); }
  bool WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    memcpy(bytes_.data() + offset, buffer, n);
    return true;
  }
  bool writable() const override { return true; }

 private:
  std::string bytes_;
};

// Device, inode and change time keep their defaults, because a volume entry carries nothing to
// fill them from.
FileStatus EntryStatus(const VolumeEntry& entry) {
  FileStatus status;
  status.directory = entry.directory();
  status.attributes = entry.attributes;
  status.size = static_cast<int64_t>(entry.size);
  status.mtime = entry.mtime;
  return status;
}

}  // namespace

std::shared_ptr<ByteSource> OpenHostSource(const std::string& path,
                                           std::string* err) {
  return OpenHostSource(path, false, err);
}

std::shared_ptr<ByteSource> OpenHostSource(const std::string& path,
                                           bool writable, std::string* err) {
  // Opened for reading first, so that the file's kind and mode are checked before write access is
  // tried.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = path + ": " + strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = path + ": not a regular file";
    return nullptr;
  }
  // A file marked read-only, or one the host refuses to write, is a
  // read-only medium (even to a user the permission bits do not bind).
  writable = writable && (st.st_mode & S_IWUSR) != 0;
  if (writable) {
    // The reading descriptor is given up only once this open has succeeded. If it fails, as on a
    // read-only mount, the image still opens, without writing.
    int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (rw >= 0) {
      ::close(fd);
      fd = rw;
    } else {
      writable = false;
    }
  }
  return std::make_shared<HostSource>(fd, static_cast<uint64_t>(st.st_size),
                                      writable);
}

std::shared_ptr<ByteSource> MemorySource(std::string bytes) {
  return std::make_shared<BytesSource>(std::move(bytes));
}

std::unique_ptr<Medium> OpenImageMedium(const std::string& path,
                                        std::string* err, bool writable) {
  std::shared_ptr<ByteSource> source = OpenHostSource(path, writable, err);
  if (!source) return nullptr;
  // The format is known from the content, whatever the file is called.
  uint8_t head[8] = {};
  // ReadAt is all or nothing, so the request is cut to the file's length. A 3-byte file fills
  // three bytes of head and leaves the other five zero.
  source->ReadAt(0, head, std::min<uint64_t>(sizeof head, source->Size()));
  bool imagedisk = ImageDiskImage::Recognize(head, sizeof head);
  if (imagedisk) {
    // From here on the decoded sectors stand in for the file. They go straight to the FAT check,
    // without the ISO one.
    source = OpenImageDiskSource(*source, path, err);
    if (!source) return nullptr;
  } else {
    uint8_t descriptor[8];
    // The descriptor is looked for at byte 32768. A shorter image, such as a small floppy, fails
    // this read and goes on to the FAT check.
    if (source->ReadAt(16 * 2048, descriptor, sizeof descriptor) &&
        IsoImage::Recognize(descriptor, sizeof descriptor)) {
      std::unique_ptr<IsoImage> iso =
          IsoImage::Open(std::move(source), path, err);
      if (!iso) return nullptr;
      return std::make_unique<ImageMedium>(std::move(iso));
    }
  }
  // Asked now because the next statement moves source away and leaves it null.
  bool write = source->writable() && !imagedisk;
  std::unique_ptr<FatImage> fat = FatImage::Open(std::move(source), path, err);
  // A volume that does not lie wholly inside its file stays read-only.
  if (fat && write && fat->writable())
    return FatMedium::Open(std::move(fat), path, err);
  if (!fat) {
    if (imagedisk) return nullptr;  // its own reason: a damaged volume
    *err = path +
           ": not a disk image this program reads (a FAT floppy or "
           "hard-disk image, an ImageDisk image or an ISO 9660 image)";
    return nullptr;
  }
  return std::make_unique<ImageMedium>(std::move(fat));
}

namespace {

// Whether the entry e is what a lookup of want finds ("." and ".." never).
bool Matches(const VolumeEntry& e, const std::string& want) {
  return text::EqualIgnoringCase(e.name, want) && e.name != "." &&
         e.name != "..";
}

}  // namespace

// The first entry of `entries` that matches want, or null.
const VolumeEntry* ImageMedium::FindEntry(
    const std::vector<VolumeEntry>& entries, const std::string& want) {
  auto matches = [&](const VolumeEntry& e) { return Matches(e, want); };
  if (!unchanging_) {
    auto it = std::find_if(entries.begin(), entries.end(), matches);
    return it == entries.end() ? nullptr : &*it;
  }
  NamePlaces* places = nullptr;
  // A slot is known by the list's address and length. Another list that happens to share both is
  // caught later, when the hinted entry is compared with the name.
  for (NamePlaces& p : places_)
    if (p.list == &entries && p.size == entries.size()) places = &p;
  if (!places) {
    // Unused slots have used == 0 and real uses count from 1, so empty slots fill first. After
    // lists used at 1, 2, 3 and 4, a fifth list takes the slot marked 1.
    places = &*std::min_element(places_.begin(), places_.end(),
                                [](const NamePlaces& a, const NamePlaces& b) {
                                  return a.used < b.used;
                                });
    places->list = &entries;
    places->size = entries.size();
    places->first.clear();
    // try_emplace keeps the lowest index when names differ only in case, which is the entry a scan
    // from the front would find.
    for (size_t i = 0; i < entries.size(); ++i)
      places->first.try_emplace(text::AsciiUpper(entries[i].name), i);
  }
  places->used = ++uses_;
  auto hint = places->first.find(text::AsciiUpper(want));
  if (hint != places->first.end() && Matches(entries[hint->second], want))
    return &entries[hint->second];
  auto it = std::find_if(entries.begin(), entries.end(), matches);
  return it == entries.end() ? nullptr : &*it;
}

// Rewrites each part it finds in the volume's own spelling, and fills the outputs even when it
// stops early. For {"a", "b", "c"} with "b" missing from directory "A", it returns ENOENT with
// *found 1, *entry "A", *parent the root, and the path now {"A", "b", "c"}.
int ImageMedium::Walk(MediumPath* path, VolumeEntry* entry, size_t* found,
                      VolumeEntry* parent) {
  VolumeEntry current;
  current.attributes = kDirectory;
  if (parent) *parent = current;
  bool root = true;
  *found = 0;
  int missing = 0;
  for (std::string& want : *path) {
    // Tested before descending, so a file is accepted as the last part but not as one in the
    // middle.
    if (!current.directory()) {
      missing = ENOTDIR;
      break;
    }
    const std::vector<VolumeEntry>* entries = nullptr;
    if (volume_->List(root ? nullptr : &current, &entries)) {
      missing = EIO;
      break;
    }
    const VolumeEntry* it =
        HasWildcard(want) ? nullptr : FindEntry(*entries, want);
    if (!it) {
      missing = ENOENT;
      break;
    }
    if (parent) *parent = current;
    // Copied by value, since the next List call may invalidate the list that `it` points into.
    current = *it;
    root = false;
    want = current.name;
    ++*found;
  }
  *entry = current;
  return missing;
}

// On failure *status is untouched, but parts already found keep their new spelling in *path.
Error ImageMedium::Lookup(MediumPath* path, FileStatus* status) {
  VolumeEntry entry;
  size_t found;
  int rc = Walk(path, &entry, &found);
  if (rc == 0) *status = EntryStatus(entry);
  return Error::FromSystem(rc);
}

Error ImageMedium::OpenRead(const MediumPath& path,
                            std::unique_ptr<File>* file) {
  // Walk changes the path it is given, so it works on a copy.
  MediumPath parts = path;
  VolumeEntry entry;
  size_t found;
  if (int rc = Walk(&parts, &entry, &found)) return Error::FromSystem(rc);
  if (entry.directory()) return Error::kIsADirectory;
  *file = volume_->Open(entry);
  return *file ? Error::kNone : Error::kIo;
}

Error ImageMedium::List(const MediumPath& directory,
                        std::vector<DirEntry>* entries) {
  MediumPath parts = directory;
  VolumeEntry entry;
  size_t found;
  if (int rc = Walk(&parts, &entry, &found)) return Error::FromSystem(rc);
  if (!entry.directory()) return Error::kNotADirectory;
  const std::vector<VolumeEntry>* list = nullptr;
  // The root has no entry of its own in the volume and must be passed as null. An empty path is
  // what identifies it here.
  if (Error rc = volume_->List(parts.empty() ? nullptr : &entry, &list))
    return rc;
  entries->reserve(list->size());
  // Entries keep the volume's order, with "." and ".." where it stores them.
  for (const VolumeEntry& e : *list)
    entries->push_back({e.name, EntryStatus(e)});
  return Error::kNone;
}

// An image is never written.
Error ImageMedium::Create(const MediumPath&, bool, std::unique_ptr<File>*) {
  return Error::kReadOnly;
}
// The refusals don't look the path up, so a path that doesn't exist also gives kReadOnly.
Error ImageMedium::OpenReadWrite(const MediumPath&, std::unique_ptr<File>*) {
  return Error::kReadOnly;
}
Error ImageMedium::SetModTime(const MediumPath&, int64_t) {
  return Error::kReadOnly;
}
Error ImageMedium::SetAttributes(const MediumPath&, uint8_t) {
  return Error::kReadOnly;
}
Error ImageMedium::Remove(const MediumPath&) { return Error::kReadOnly; }
Error ImageMedium::Rename(const MediumPath&, const MediumPath&) {
  return Error::kReadOnly;
}
Error ImageMedium::Replace(const MediumPath&, const MediumPath&) {
  return Error::kReadOnly;
}
Error ImageMedium::MakeDirectory(const MediumPath&) { return Error::kReadOnly; }

}  // namespace host::drives
