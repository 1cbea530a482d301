// SPDX-License-Identifier: GPL-3.0-or-later
// ISO 9660 images through libiso9660: the library reads the volume
// descriptor and the directory records; contents are read from the extent
// each record names.
#include "host/drives/iso_image.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <errno.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace host::drives {
namespace {

constexpr uint64_t kSectorSize = ISO_BLOCKSIZE;
constexpr uint64_t kDescriptorOffset = 16 * kSectorSize;
// More entries than a directory of a real CD holds; a record claiming more
// is damage, not a directory to walk.
constexpr size_t kMaxEntries = 65536;
// The root directory's record in the primary volume descriptor: its extent's
// first sector and its size, both little-endian 32-bit numbers.
constexpr uint64_t kRootRecordOffset = kDescriptorOffset + 156;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The library reports what it cannot read on standard error; the drive layer
// reports failures itself, in the installer's own words.
void Quiet(cdio_log_level_t, const char*) {}

iso9660_t* Handle(void* p) { return static_cast<iso9660_t*>(p); }

std::string CleanName(const char* recorded) {
  std::string name = recorded;
  if (size_t semicolon = name.find(';'); semicolon != std::string::npos)
    name.resize(semicolon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace

class IsoImage::ExtentFile : public File {
 public:
  ExtentFile(std::shared_ptr<ByteSource> source, uint64_t offset, uint64_t size)
      : source_(std::move(source)), offset_(offset), size_(size) {}

  int64_t Read(void* buffer, size_t n) override {
    if (n == 0 || pos_ >= size_) return 0;
    uint64_t want = std::min<uint64_t>(n, size_ - pos_);
    if (!source_->ReadAt(offset_ + pos_, buffer, want)) return -1;
    pos_ += want;
    return static_cast<int64_t>(want);
  }
  int64_t Write(const void*, size_t) override { return -1; }
  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    pos_ = static_cast<uint64_t>(offset);
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(size_); }
  int64_t Position() override { return static_cast<int64_t>(pos_); }
  // The extent lies in the image file as it is.
  bool HostRunAt(int64_t position, HostRun* run) override {
    int fd = source_->host_descriptor();
    // An extent that leaves the image is read, and fails, as it is.
    if (fd < 0 || position < 0 || offset_ > source_->Size() ||
        size_ > source_->Size() - offset_)
      return false;
    uint64_t pos = std::min<uint64_t>(static_cast<uint64_t>(position), size_);
    *run = {fd, static_cast<int64_t>(offset_ + pos),
            static_cast<int64_t>(size_ - pos)};
    return true;
  }

 private:
  std::shared_ptr<ByteSource> source_;
  uint64_t offset_, size_;
  uint64_t pos_ = 0;
};

bool IsoImage::Recognize(const uint8_t* sector16, size_t n) {
  return n >= 6 && std::memcmp(sector16 + 1, "CD001", 5) == 0;
}

std::unique_ptr<IsoImage> IsoImage::Open(std::shared_ptr<ByteSource> source,
                                         const std::string& path,
                                         std::string* err) {
  cdio_log_set_handler(Quiet);
  uint8_t descriptor[8];
  if (!source->ReadAt(kDescriptorOffset, descriptor, sizeof descriptor) ||
      !Recognize(descriptor, sizeof descriptor)) {
    *err = path + ": not an ISO 9660 image";
    return nullptr;
  }
  iso9660_t* iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE);
  if (!iso) {
    *err = path + ": damaged ISO 9660 image";
    return nullptr;
  }
  std::unique_ptr<IsoImage> image(new IsoImage);
  image->iso_ = iso;
  uint8_t root[14];
  if (!source->ReadAt(kRootRecordOffset, root, sizeof root)) {
    *err = path + ": damaged ISO 9660 image";
    return nullptr;
  }
  image->root_ = {Le32(root + 2), Le32(root + 10)};
  image->source_ = std::move(source);
  char* id = nullptr;
  if (iso9660_ifs_get_volume_id(iso, &id) && id) {
    image->label_ = id;
    while (!image->label_.empty() && image->label_.back() == ' ')
      image->label_.pop_back();
  }
  free(id);
  return image;
}

IsoImage::~IsoImage() {
  if (iso_) iso9660_close(Handle(iso_));
}

bool IsoImage::Label(std::string* label) {
  *label = label_;
  return true;
}

bool IsoImage::FreeSpace(Allocation* allocation) {
  allocation->bytes_per_sector = kSectorSize;
  allocation->sectors_per_unit = 1;
  allocation->total_units = static_cast<uint32_t>(
      std::min<uint64_t>(source_->Size() / kSectorSize, UINT32_MAX));
  allocation->free_units = 0;
  return true;
}

Error IsoImage::List(const VolumeEntry* directory,
                     const std::vector<VolumeEntry>** entries) {
  listed_.clear();
  *entries = &listed_;
  std::string recorded = "/";
  Extent extent = root_;
  if (directory) {
    auto it = directories_.find(directory->start);
    if (it == directories_.end()) return Error::kIo;
    recorded = it->second.path;
    extent = it->second.extent;
  }
  // The library reads a directory whole into memory of the size its record
  // gives: one that claims more than the image holds is damage, and must
  // not make it ask for gigabytes.
  if (!Inside(extent)) return Error::kIo;
  CdioList_t* list = iso9660_ifs_readdir(Handle(iso_), recorded.c_str());
  if (!list) return Error::kIo;
  Error result;
  CdioListNode_t* node;
  _CDIO_LIST_FOREACH(node, list) {
    auto* st = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
    if (st->filename[0] == '\0' || st->filename[0] == '\1' ||
        !std::strcmp(st->filename, ".") || !std::strcmp(st->filename, ".."))
      continue;
    std::string name = CleanName(st->filename);
    if (name.empty()) continue;
    if (listed_.size() == kMaxEntries || st->lsn < 0) {
      result = Error::kIo;
      break;
    }
    VolumeEntry entry;
    entry.name = name;
    bool is_directory = st->type == iso9660_stat_s::_STAT_DIR;
    entry.attributes = kReadOnly | (is_directory ? kDirectory : 0);
    entry.size = is_directory ? 0 : st->size;
    entry.start = static_cast<uint64_t>(st->lsn);
    // The library gives the recording time converted to local time.
    std::tm tm = st->tm;
    tm.tm_isdst = -1;
    entry.mtime = static_cast<int64_t>(std::mktime(&tm));
    if (is_directory)
      directories_.emplace(entry.start, Directory{recorded + st->filename + "/",
                                                  {entry.start, st->size}});
    listed_.push_back(std::move(entry));
  }
  iso9660_filelist_free(list);
  if (result) listed_.clear();
  return result;
}

bool IsoImage::Inside(const Extent& extent) const {
  uint64_t size = source_->Size();
  return extent.sector <= size / kSectorSize &&
         extent.bytes <= size - extent.sector * kSectorSize;
}

std::unique_ptr<File> IsoImage::Open(const VolumeEntry& file) {
  uint64_t offset = file.start * kSectorSize;
  // An extent that leaves the image reads as an error from its first byte.
  if (offset > source_->Size() || file.size > source_->Size() - offset)
    return std::make_unique<ExtentFile>(source_, UINT64_MAX / 2, file.size);
  return std::make_unique<ExtentFile>(source_, offset, file.size);
}

}  // namespace host::drives
