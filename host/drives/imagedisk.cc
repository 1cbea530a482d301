// SPDX-License-Identifier: GPL-3.0-or-later
// ImageDisk decoding. The file is a text header ("IMD v.vv: date time"), a
// comment ending with the byte 0x1A, then one record per track: mode,
// cylinder, head (bit 7: a cylinder map follows, bit 6: a head map
// follows), sector count, sector size code, the sector numbering map, the
// optional maps, and one data record per sector: 0 unavailable, 1 data,
// 2 one fill byte for the whole sector, and 3 to 8 the same with the
// deleted-data mark (3, 4), a data error (5, 6) or both (7, 8).
#include "host/drives/imagedisk.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace host::drives {
namespace {

constexpr uint8_t kEndOfComment = 0x1A;
constexpr uint8_t kCylinderMapFlag = 0x80;
constexpr uint8_t kHeadMapFlag = 0x40;
constexpr int kMaxMode = 5;
constexpr int kMaxSizeCode = 6;  // 128 << 6 = 8192 bytes
constexpr int kMaxRecordType = 8;
// Larger than any floppy; a track table claiming more is damage.
constexpr uint64_t kMaxDiskBytes = 8ull << 20;

struct Track {
  uint32_t cylinder = 0;
  uint32_t head = 0;
  uint32_t sector_size = 0;
  // Sector number -> data (empty when the sector cannot be read).
  std::map<uint8_t, std::vector<uint8_t>> sectors;
};

// Decodes one track record at *pos. False (pos unchanged) when it is damaged
// or cut short.
bool DecodeTrack(const std::vector<uint8_t>& f, size_t* pos, Track* track) {
  size_t p = *pos;
  auto have = [&](size_t n) { return f.size() - p >= n; };
  if (!have(5)) return false;
  uint8_t mode = f[p], cylinder = f[p + 1], head = f[p + 2], count = f[p + 3],
          size_code = f[p + 4];
  p += 5;
  if (mode > kMaxMode || size_code > kMaxSizeCode) return false;
  if ((head & ~(kCylinderMapFlag | kHeadMapFlag)) > 1) return false;
  track->cylinder = cylinder;
  track->head = head & 1;
  track->sector_size = 128u << size_code;
  if (!have(count)) return false;
  std::vector<uint8_t> numbers(f.begin() + p, f.begin() + p + count);
  p += count;
  if (head & kCylinderMapFlag) {
    if (!have(count)) return false;
    p += count;
  }
  if (head & kHeadMapFlag) {
    if (!have(count)) return false;
    p += count;
  }
  for (uint8_t number : numbers) {
    if (!have(1)) return false;
    uint8_t type = f[p++];
    if (type > kMaxRecordType) return false;
    std::vector<uint8_t> data;
    if (type != 0) {
      bool fill = type % 2 == 0;
      size_t n = fill ? 1 : track->sector_size;
      if (!have(n)) return false;
      if (fill)
        data.assign(track->sector_size, f[p]);
      else
        data.assign(f.begin() + p, f.begin() + p + n);
      p += n;
      // Data recorded with an error is not the disk's data.
      if (type >= 5) data.clear();
    }
    if (track->sectors.count(number)) return false;  // numbered twice
    track->sectors.emplace(number, std::move(data));
  }
  *pos = p;
  return true;
}

}  // namespace

bool ImageDiskImage::Recognize(const uint8_t* head, size_t n) {
  return n >= 4 && std::memcmp(head, "IMD ", 4) == 0;
}

std::unique_ptr<ImageDiskImage> ImageDiskImage::Decode(
    const std::vector<uint8_t>& file, std::string* err) {
  if (!Recognize(file.data(), file.size())) {
    *err = "not an ImageDisk image";
    return nullptr;
  }
  auto end = std::find(file.begin(), file.end(), kEndOfComment);
  if (end == file.end()) {
    *err = "ImageDisk image without the end of its comment";
    return nullptr;
  }
  std::unique_ptr<ImageDiskImage> image(new ImageDiskImage);
  std::string text(file.begin(), end);
  size_t line_end = text.find('\n');
  image->comment_ =
      line_end == std::string::npos ? "" : text.substr(line_end + 1);

  std::vector<Track> tracks;
  size_t pos = static_cast<size_t>(end - file.begin()) + 1;
  while (pos < file.size()) {
    Track track;
    if (!DecodeTrack(file, &pos, &track)) break;
    if (!track.sectors.empty()) tracks.push_back(std::move(track));
  }
  if (tracks.empty()) {
    *err = "ImageDisk image holds no readable track";
    return nullptr;
  }

  // The disk's shape: the first track's sector size, the largest sector count
  // and the highest cylinder and head that occur.
  image->sector_size_ = tracks[0].sector_size;
  for (const Track& t : tracks) {
    if (t.sector_size != image->sector_size_) {
      *err = "ImageDisk image mixes sector sizes";
      return nullptr;
    }
    image->sectors_per_track_ = std::max<uint32_t>(
        image->sectors_per_track_, static_cast<uint32_t>(t.sectors.size()));
    image->cylinders_ = std::max(image->cylinders_, t.cylinder + 1);
    image->heads_ = std::max(image->heads_, t.head + 1);
  }
  uint64_t sectors =
      uint64_t{image->cylinders_} * image->heads_ * image->sectors_per_track_;
  if (sectors * image->sector_size_ > kMaxDiskBytes) {
    *err = "ImageDisk image larger than any floppy";
    return nullptr;
  }
  image->bytes_.assign(sectors * image->sector_size_, 0);
  image->readable_.assign(sectors, false);
  // A track met again is refused whatever its first copy held: one whose
  // sectors were all unreadable must not let a second copy take its place.
  std::vector<bool> seen(uint64_t{image->cylinders_} * image->heads_, false);
  for (const Track& t : tracks) {
    uint64_t track = uint64_t{t.cylinder} * image->heads_ + t.head;
    uint64_t first = track * image->sectors_per_track_;
    if (seen[track]) {
      *err = "ImageDisk image holds a track twice";
      return nullptr;
    }
    seen[track] = true;
    uint64_t index = first;
    for (const auto& [number, data] : t.sectors) {
      if (!data.empty()) {
        std::memcpy(image->bytes_.data() + index * image->sector_size_,
                    data.data(), image->sector_size_);
        image->readable_[index] = true;
      }
      ++index;
    }
  }
  return image;
}

namespace {

class ImageDiskSource : public ByteSource {
 public:
  explicit ImageDiskSource(std::unique_ptr<ImageDiskImage> image)
      : image_(std::move(image)) {}
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    return image_->Read(offset, buffer, n);
  }
  uint64_t Size() const override { return image_->size(); }

 private:
  std::unique_ptr<ImageDiskImage> image_;
};

// Larger than any ImageDisk file of a floppy.
constexpr uint64_t kMaxFileBytes = 16ull << 20;

}  // namespace

std::shared_ptr<ByteSource> OpenImageDiskSource(ByteSource& file,
                                                const std::string& name,
                                                std::string* err) {
  if (file.Size() > kMaxFileBytes) {
    *err = name + ": too large for an ImageDisk image";
    return nullptr;
  }
  std::vector<uint8_t> bytes(file.Size());
  if (!file.ReadAt(0, bytes.data(), bytes.size())) {
    *err = name + ": cannot be read";
    return nullptr;
  }
  std::string why;
  std::unique_ptr<ImageDiskImage> image = ImageDiskImage::Decode(bytes, &why);
  if (!image) {
    *err = name + ": " + why;
    return nullptr;
  }
  return std::make_shared<ImageDiskSource>(std::move(image));
}

bool ImageDiskImage::Readable(uint64_t offset, uint64_t n) const {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  if (n == 0) return true;
  for (uint64_t s = offset / sector_size_; s <= (offset + n - 1) / sector_size_;
       ++s)
    if (!readable_[s]) return false;
  return true;
}

bool ImageDiskImage::Read(uint64_t offset, void* buffer, size_t n) const {
  if (!Readable(offset, n)) return false;
  std::memcpy(buffer, bytes_.data() + offset, n);
  return true;
}

}  // namespace host::drives
