// SPDX-License-Identifier: GPL-3.0-or-later
// FAT12/FAT16 image reader: boot sector checks, the cached FAT, directory
// parsing and file reads over validated cluster runs.
#include "host/drives/fat_image.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace host::drives {
namespace {

// Opens a FAT12 or FAT16 volume inside a byte source, serves its directories and files, and
// changes slots and FAT entries when the image is writable. Opening derives the geometry, then
// keeps the first FAT decoded in fat_; Chain turns a start cluster into runs of image bytes for
// files and directories alike. Listings and slot counts are cached by a directory's first cluster,
// with 0 for the root, and WriteSlot keeps them in step with the image. FAT changes stay in memory
// until FlushFat writes them to the FAT copies.
constexpr uint16_t kEndOfChain = 0xFFFF;  // any end-of-chain mark, normalised
// The 16-bit form; Open widens the FAT12 mark 0xFF7 to it, so chain code tests one value for both
// FAT kinds. Cluster numbers reach at most 0xFFF5, below both marks.
constexpr uint16_t kBadCluster = 0xFFF7;
constexpr size_t kMaxCachedDirectories = 256;
constexpr int kEntrySize = 32;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Strips padding from the end only: "AB C    " gives "AB C", and a field of blanks gives "".
std::string TrimmedField(const uint8_t* p, size_t n) {
  std::string text(reinterpret_cast<const char*>(p), n);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  return text;
}

// Expects a label already trimmed by TrimmedField; with its padding the comparison would not
// match.
std::string NoNameIsNone(std::string label) {
  return label == "NO NAME" ? std::string() : label;
}

// Checks a BIOS parameter block and derives the geometry from it.
bool ParseBootSector(const uint8_t* s, uint64_t volume_offset,
                     uint64_t file_size, FatGeometry* g) {
  uint32_t bps = Le16(s + 0x0B);
  uint32_t spc = s[0x0D];
  uint32_t reserved = Le16(s + 0x0E);
  uint32_t fats = s[0x10];
  uint32_t root_entries = Le16(s + 0x11);
  uint32_t total = Le16(s + 0x13);
  uint8_t media = s[0x15];
  uint32_t fat_sectors = Le16(s + 0x16);
  // The 16-bit sector count is 0 when the volume is too large for it; the 32-bit field then holds
  // the count.
  if (total == 0) total = Le32(s + 0x20);

  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return false;
  if (spc == 0 || (spc & (spc - 1)) != 0) return false;
  if (reserved == 0 || fats == 0 || fats > 4 || root_entries == 0) return false;
  if (fat_sectors == 0 || total == 0)
    return false;  // FAT32 has no 16-bit FAT size
  if (media != 0xF0 && media < 0xF8) return false;

  // Rounded up to whole sectors: 112 entries of 32 bytes are 3584 bytes, 7 sectors of 512.
  uint64_t root_sectors = (uint64_t{root_entries} * kEntrySize + bps - 1) / bps;
  uint64_t meta =
      uint64_t{reserved} + uint64_t{fats} * fat_sectors + root_sectors;
  if (total <= meta) return false;
  // The cluster count alone decides between FAT12 and FAT16. With 1440 sectors, 1 reserved, two
  // FATs of 3 and 7 for the root, meta is 14 and (1440 - 14) / 2 gives 713 clusters, hence FAT12.
  uint64_t clusters = (total - meta) / spc;
  if (clusters == 0 || clusters >= 65525) return false;
  int bits = clusters < 4085 ? 12 : 16;
  // The FAT must be able to describe every cluster; a short one limits them.
  uint64_t describable = uint64_t{fat_sectors} * bps * 8 / bits;
  if (describable < 3) return false;
  // Two entries go to the reserved numbers 0 and 1. One 512-byte FAT sector holds 4096 / 12 = 341
  // entries, enough for 339 clusters. Without the limit, later code would take root or other bytes
  // for FAT entries.
  clusters = std::min<uint64_t>(clusters, describable - 2);
  // The metadata must lie in the file, but the data area may be cut short: such an image still
  // opens, and Open leaves it read-only.
  if (volume_offset + meta * bps > file_size) return false;

  g->bytes_per_sector = bps;
  g->sectors_per_cluster = spc;
  g->cluster_count = static_cast<uint32_t>(clusters);
  g->fat_bits = bits;
  g->volume_offset = volume_offset;
  g->fat_offset = volume_offset + uint64_t{reserved} * bps;
  g->fat_count = fats;
  g->fat_bytes = uint64_t{fat_sectors} * bps;
  g->root_offset = g->fat_offset + uint64_t{fats} * fat_sectors * bps;
  g->root_entries = root_entries;
  g->data_offset = volume_offset + meta * bps;
  g->boot_label.clear();
  // The label field counts only when the byte at 0x26 marks the extended fields as present.
  if (s[0x26] == 0x29) g->boot_label = NoNameIsNone(TrimmedField(s + 0x2B, 11));
  return true;
}

// The oldest floppies carry no parameter block: their kind is told by the
// media byte at the start of the FAT and by the size of the image.
bool ParseParameterlessFloppy(const uint8_t* fat, uint64_t file_size,
                              FatGeometry* g) {
  struct Kind {
    uint8_t media;
    uint16_t sectors, sectors_per_cluster, root_entries, fat_sectors;
  };
  static const Kind kKinds[] = {
      {0xFE, 320, 1, 64, 1},   // 160 KiB, one side, 8 sectors a track
      {0xFC, 360, 1, 64, 2},   // 180 KiB, one side, 9 sectors a track
      {0xFF, 640, 2, 112, 1},  // 320 KiB, two sides, 8 sectors a track
      {0xFD, 720, 2, 112, 2},  // 360 KiB, two sides, 9 sectors a track
  };
  // The media byte is followed by 0xFF bytes at the start of a FAT; together with the exact file
  // size this keeps arbitrary data from passing as a floppy.
  if (fat[1] != 0xFF || fat[2] != 0xFF) return false;
  for (const Kind& k : kKinds) {
    if (k.media != fat[0] || file_size != uint64_t{k.sectors} * 512) continue;
    // Builds the parameter block the floppy lacks, so that ParseBootSector derives the geometry in
    // one place. The bytes left at zero mean no boot label and no 32-bit sector count.
    uint8_t s[512] = {};
    s[0x0B] = 0x00;  // 512 bytes a sector
    s[0x0C] = 0x02;
    s[0x0D] = static_cast<uint8_t>(k.sectors_per_cluster);
    s[0x0E] = 1;  // one reserved sector
    s[0x10] = 2;  // two FATs
    s[0x11] = static_cast<uint8_t>(k.root_entries);
    s[0x13] = static_cast<uint8_t>(k.sectors & 0xFF);
    s[0x14] = static_cast<uint8_t>(k.sectors >> 8);
    s[0x15] = k.media;
    s[0x16] = static_cast<uint8_t>(k.fat_sectors);
    return ParseBootSector(s, 0, file_size, g);
  }
  return false;
}

// The last four types are the first four plus 0x10, the hidden variants. A match makes a partition
// a candidate; its boot sector must still pass ParseBootSector.
bool IsFatPartitionType(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0E:
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1E:
      return true;
  }
  return false;
}

// Parses one 32-byte directory slot. Returns false at the end-of-directory
// mark; sets *listed when the slot is an entry to show.
template <typename Clock>
bool ParseSlot(const uint8_t* d, bool root, FatEntry* entry, bool* listed,
               std::string* label, Clock& clock) {
  *listed = false;
  if (d[0] == 0x00) return false;
  if (d[0] == 0xE5) return true;  // deleted
  uint8_t attributes = d[11];
  // Must come before the volume label test, since 0x0F includes the label bit: a long-name part
  // would otherwise be taken for a label.
  if ((attributes & 0x3F) == 0x0F) return true;  // long-name part
  uint8_t raw[11];
  memcpy(raw, d, 11);
  // A name that really begins with 0xE5 is stored with 0x05, because 0xE5 in the first byte marks
  // a deleted slot.
  if (raw[0] == 0x05) raw[0] = 0xE5;
  if (attributes & kVolumeLabel) {
    // The first label in the root that is not empty wins; later ones, and labels in
    // subdirectories, are skipped.
    if (root && label->empty()) *label = NoNameIsNone(TrimmedField(raw, 11));
    return true;
  }
  std::string base = TrimmedField(raw, 8);
  std::string ext = TrimmedField(raw + 8, 3);
  if (base.empty()) return true;
  for (char c : base + ext) {
    unsigned char u = static_cast<unsigned char>(c);
    // A control character cannot be named at all. A "/" or "\\" is listed,
    // so that whoever walks the directory can tell the name cannot be used
    // as a path component (no lookup ever finds it).
    if (u < 0x20) return true;
  }
  entry->name = ext.empty() ? base : base + "." + ext;
  // The root has no dot entries of its own, so any found there are dropped; in a subdirectory they
  // are listed.
  if (root && (entry->name == "." || entry->name == "..")) return true;
  entry->attributes = attributes;
  entry->start = Le16(d + 26);
  // A directory's length comes from its cluster chain, so whatever its size field holds is
  // ignored.
  entry->size = entry->directory() ? 0 : Le32(d + 28);
  entry->mtime = clock.ToUnix(Le16(d + 24), Le16(d + 22));
  *listed = true;
  return true;
}

}  // namespace

// Converts to local time and clamps to what the fields hold: seven bits of year reach from 1980 to
// 2107. Seconds are stored halved, so 13:45:31 becomes 13 << 11 | 45 << 5 | 15 and reads back as
// 13:45:30.
void UnixToFatTime(int64_t mtime, uint16_t* date, uint16_t* time) {
  time_t t = static_cast<time_t>(mtime);
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    *date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    *time = 0;
    return;
  }
  if (tm.tm_year > 80 + 127) {
    *date = static_cast<uint16_t>(127 << 9 | 12 << 5 | 31);
    *time = static_cast<uint16_t>(23 << 11 | 59 << 5 | 29);
    return;
  }
  *date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 |
                                tm.tm_mday);
  *time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 |
                                std::min(tm.tm_sec, 59) / 2);
}

// Out-of-range fields are clamped first, so a date of 0 reads as 1980-01-01. A day the month lacks
// passes the clamp and mktime carries it over: February 30 lands in March.
int64_t FatTimeToUnix(uint16_t date, uint16_t time) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = std::clamp((date >> 5) & 15, 1, 12) - 1;
  tm.tm_mday = std::clamp(date & 31, 1, 31);
  tm.tm_hour = std::min(time >> 11, 23);
  tm.tm_min = std::min((time >> 5) & 63, 59);
  tm.tm_sec = std::min((time & 31) * 2, 59);
  // Lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

// Gives the same result as FatTimeToUnix but calls mktime only when an hour is not in the cache.
// The key is the date and the hour, which fits in five bits; a slot shared by two keys is simply
// recomputed.
int64_t FatImage::LocalClock::ToUnix(uint16_t date, uint16_t time) {
  const uint32_t hour = std::min(time >> 11, 23);
  const uint32_t key = uint32_t{date} << 5 | hour;
  Hour& slot = hours_[(key ^ key >> 6) % hours_.size()];
  if (slot.key != key) {
    const uint16_t first = static_cast<uint16_t>(hour << 11);
    const int64_t start = FatTimeToUnix(date, first);
    const int64_t last = FatTimeToUnix(date, first | 59 << 5 | 29);
    slot.key = key;
    // The hour's first and last stored times, 00:00 and 59:58, lie 3598 seconds apart unless the
    // zone's offset changes between them. Adding minutes to the start would then be wrong, so -1
    // sends each time in that hour through FatTimeToUnix.
    slot.start = last - start == 59 * 60 + 58 ? start : -1;
  }
  if (slot.start < 0) return FatTimeToUnix(date, time);
  // These clamps must match those in FatTimeToUnix, or cached and uncached hours would differ on
  // damaged times.
  const int minutes = std::min((time >> 5) & 63, 59);
  const int seconds = std::min((time & 31) * 2, 59);
  return slot.start + minutes * 60 + seconds;
}

// A file inside the image: reads go through the runs found when it was opened,
// one pread per run.
class FatImage::ImageFile : public File {
 public:
  ImageFile(std::shared_ptr<ByteSource> source, uint64_t size,
            std::vector<Extent> extents, bool broken)
      : source_(std::move(source)),
        size_(size),
        extents_(std::move(extents)),
        broken_(broken) {}

  // Returns 0 at or past the end and -1 on failure. A read may span runs: with a first run of 4096
  // bytes, 4096 bytes wanted at position 3000 come as 1096 from that run and 3000 from what
  // follows.
  int64_t Read(void* buffer, size_t n) override {
    if (n == 0 || pos_ >= size_) return 0;
    // Set anew on each read, since an earlier Write may have left kReadOnly here.
    error_ = Error::kIo;
    if (broken_) return -1;
    uint64_t want = std::min<uint64_t>(n, size_ - pos_);
    char* out = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < want) {
      const Extent& e = Locate(pos_);
      uint64_t inside = pos_ - e.file_offset;
      uint64_t chunk = std::min(want - done, e.length - inside);
      if (!source_->ReadAt(e.image_offset + inside, out + done, chunk))
        return -1;
      pos_ += chunk;
      done += chunk;
    }
    return static_cast<int64_t>(done);
  }
  int64_t Write(const void*, size_t) override {
    error_ = Error::kReadOnly;
    return -1;
  }
  Error error() const override { return error_; }
  // A position past the end is accepted; Read then returns 0 and HostRunAt gives an empty run.
  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    pos_ = static_cast<uint64_t>(offset);
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(size_); }
  int64_t Position() override { return static_cast<int64_t>(pos_); }
  // A run of contiguous clusters lies in the image file as it is.
  bool HostRunAt(int64_t position, HostRun* run) override {
    int fd = source_->host_descriptor();
    // False means the bytes cannot be taken straight from a host file, either because the source
    // has no descriptor or because the chain is damaged.
    if (fd < 0 || broken_ || position < 0) return false;
    uint64_t pos = static_cast<uint64_t>(position);
    if (pos >= size_) {
      *run = {fd, 0, 0};
      return true;
    }
    const Extent& e = Locate(pos);
    uint64_t inside = pos - e.file_offset;
    // The last cluster usually reaches past the file's end. For a 1500-byte file in a 2048-byte
    // run, position 1024 gives 476 bytes, not the 1024 left in the run.
    uint64_t length = std::min(e.length - inside, size_ - pos);
    *run = {fd, static_cast<int64_t>(e.image_offset + inside),
            static_cast<int64_t>(length)};
    return true;
  }

 private:
  // The run holding pos; callers make sure pos lies below the file's size,
  // which the runs cover.
  const Extent& Locate(uint64_t pos) {
    // Sequential reads mostly stay in the run used last, so it is tried before the binary search.
    const Extent& hint = extents_[hint_];
    if (pos >= hint.file_offset && pos - hint.file_offset < hint.length)
      return hint;
    auto it = std::upper_bound(
        extents_.begin(), extents_.end(), pos,
        [](uint64_t p, const Extent& e) { return p < e.file_offset; });
    // The search finds the first run that starts after pos, so the one before holds it. Chain
    // lists runs in file order from offset 0, so there is one before.
    hint_ = static_cast<size_t>(it - extents_.begin()) - 1;
    return extents_[hint_];
  }

  std::shared_ptr<ByteSource> source_;
  uint64_t size_;
  std::vector<Extent> extents_;
  bool broken_;
  Error error_ = Error::kIo;  // why the last failed call did
  uint64_t pos_ = 0;
  size_t hint_ = 0;
};

std::unique_ptr<FatImage> FatImage::Open(std::shared_ptr<ByteSource> source,
                                         const std::string& path,
                                         std::string* err) {
  if (!source) return nullptr;
  std::unique_ptr<FatImage> image(new FatImage);
  image->source_ = std::move(source);
  ByteSource& in = *image->source_;
  uint64_t file_size = in.Size();
  uint8_t sector[512];
  if (!in.ReadAt(0, sector, sizeof sector)) {
    *err = path + ": too short for a disk image";
    return nullptr;
  }
  FatGeometry& g = image->geometry_;
  // The boot sector is tried first because a plain FAT volume may also end its first sector with
  // 0x55 0xAA, and its boot code would then be read as a partition table.
  bool found = ParseBootSector(sector, 0, file_size, &g);
  if (!found && sector[510] == 0x55 && sector[511] == 0xAA) {
    // A partition table: take the first FAT12/FAT16 partition.
    for (int i = 0; i < 4 && !found; ++i) {
      const uint8_t* p = sector + 0x1BE + 16 * i;
      if (!IsFatPartitionType(p[4])) continue;
      // The table counts in 512-byte sectors whatever the volume's own sector size: a start of 63
      // gives byte 32256.
      uint64_t start = uint64_t{Le32(p + 8)} * 512;
      uint8_t boot[512];
      // A partition that starts beyond the file is passed over, so a later entry can still be
      // used.
      if (start == 0 || !in.ReadAt(start, boot, sizeof boot)) continue;
      found = ParseBootSector(boot, start, file_size, &g);
    }
  }
  uint8_t fat_start[3];
  // Without a parameter block, the FAT is taken to follow a single 512-byte boot sector.
  if (!found && in.ReadAt(512, fat_start, sizeof fat_start))
    found = ParseParameterlessFloppy(fat_start, file_size, &g);
  if (!found) {
    *err = path + ": not a FAT12 or FAT16 disk image";
    return nullptr;
  }

  // Keep only as much of the first FAT as describes the clusters.
  uint32_t entries = g.cluster_count + 2;
  // Two FAT12 entries share three bytes, rounded up for an odd count: 715 entries take 1073 bytes.
  size_t bytes =
      g.fat_bits == 12 ? (size_t{entries} * 3 + 1) / 2 : size_t{entries} * 2;
  std::vector<uint8_t> raw(bytes + 1, 0);
  if (!in.ReadAt(g.fat_offset, raw.data(), bytes)) {
    *err = path + ": cannot read the FAT";
    return nullptr;
  }
  image->fat_.resize(entries);
  for (uint32_t c = 0; c < entries; ++c) {
    uint16_t value;
    if (g.fat_bits == 12) {
      // Entry c starts at byte c * 1.5. Entry 2 is the low 12 bits of the pair at byte 3; entry 3
      // is the high 12 bits of the pair at byte 4.
      uint16_t pair = Le16(&raw[c + c / 2]);
      value = (c & 1) ? pair >> 4 : pair & 0xFFF;
      if (value >= 0xFF8)
        value = kEndOfChain;
      else if (value == 0xFF7)
        value = kBadCluster;
    } else {
      value = Le16(&raw[size_t{c} * 2]);
      if (value >= 0xFFF8) value = kEndOfChain;
    }
    image->fat_[c] = value;
  }
  // Only a volume that lies wholly in the file is written, and never over
  // the footer of a fixed-size VHD.
  uint64_t limit = file_size;
  char footer[8];
  if (file_size >= 512 && in.ReadAt(file_size - 512, footer, sizeof footer) &&
      memcmp(footer, "conectix", 8) == 0)
    limit = file_size - 512;
  uint64_t end =
      g.data_offset + uint64_t{g.cluster_count} * image->cluster_bytes();
  if (in.writable() && end <= limit &&
      g.fat_offset + uint64_t{g.fat_count} * g.fat_bytes <= g.root_offset) {
    image->writable_ = true;
    // Drops the spare byte so that the buffer matches what was read from the FAT. It is kept for
    // writable images only, which is why SetFat must not be called on others.
    raw.resize(bytes);
    image->fat_raw_ = std::move(raw);
  }
  return image;
}

FatImage::~FatImage() = default;

// No range check: cluster must be at most cluster_count + 1.
uint16_t FatImage::FatValue(uint32_t cluster) const { return fat_[cluster]; }

// Changes the decoded FAT and its raw bytes together and widens the dirty range; nothing reaches
// the image before FlushFat.
void FatImage::SetFat(uint32_t cluster, uint16_t value) {
  fat_[cluster] = value;
  size_t at;
  size_t span;
  if (geometry_.fat_bits == 12) {
    uint16_t v = value == kEndOfChain ? 0xFFF : value & 0xFFF;
    at = cluster + cluster / 2;
    // Neighbouring FAT12 entries share a byte, so the other one's four bits are kept. Storing
    // 0xABC in entry 3 puts 0xC in the high half of byte 4 and 0xAB in byte 5; in entry 2 it puts
    // 0xBC in byte 3 and 0xA in the low half of byte 4.
    if (cluster & 1) {
      fat_raw_[at] = static_cast<uint8_t>((fat_raw_[at] & 0x0F) | (v << 4));
      fat_raw_[at + 1] = static_cast<uint8_t>(v >> 4);
    } else {
      fat_raw_[at] = static_cast<uint8_t>(v);
      fat_raw_[at + 1] =
          static_cast<uint8_t>((fat_raw_[at + 1] & 0xF0) | (v >> 8));
    }
    span = 2;
  } else {
    at = size_t{cluster} * 2;
    fat_raw_[at] = static_cast<uint8_t>(value);
    fat_raw_[at + 1] = static_cast<uint8_t>(value >> 8);
    span = 2;
  }
  dirty_begin_ = std::min(dirty_begin_, at);
  dirty_end_ = std::max(dirty_end_, std::min(at + span, fat_raw_.size()));
}

// Searches once round the volume from next_free_ and marks the cluster found as the end of a
// chain, linked after previous if that is a valid cluster. Passing 0 starts a new chain; a result
// of 0 means the volume is full.
uint32_t FatImage::Allocate(uint32_t previous) {
  uint32_t last = geometry_.cluster_count + 1;
  for (uint32_t n = 0; n < geometry_.cluster_count; ++n) {
    uint32_t c = next_free_;
    next_free_ = c >= last ? 2 : c + 1;
    if (fat_[c] != 0) continue;
    SetFat(c, kEndOfChain);
    if (previous >= 2 && previous <= last)
      SetFat(previous, static_cast<uint16_t>(c));
    return c;
  }
  return 0;
}

void FatImage::EndChainAt(uint32_t cluster) {
  uint32_t last = geometry_.cluster_count + 1;
  if (cluster < 2 || cluster > last) return;
  // Read before the entry is overwritten, or the rest of the chain could not be found and freed.
  uint32_t next = fat_[cluster];
  SetFat(cluster, kEndOfChain);
  FreeChain(next);
}

void FatImage::FreeChain(uint32_t first) {
  uint32_t last = geometry_.cluster_count + 1;
  uint32_t c = first;
  // A damaged chain that loops ends once every cluster could have been seen.
  for (uint32_t n = 0; n <= geometry_.cluster_count; ++n) {
    // The end mark is above last and stops the walk here. So does a cluster already freed, which
    // is how a looping chain ends when it returns to its start.
    if (c < 2 || c > last || fat_[c] == 0 || fat_[c] == kBadCluster) return;
    uint32_t next = fat_[c];
    SetFat(c, 0);
    // Lets the next Allocate find the lowest cluster freed.
    if (c < next_free_) next_free_ = c;
    c = next;
  }
}

// Writes one span from the lowest to the highest changed byte into each FAT copy, first copy
// first. If a write fails the range stays dirty, so the next call writes all copies again.
bool FatImage::FlushFat() {
  if (dirty_begin_ >= dirty_end_) return true;
  size_t begin = dirty_begin_, end = dirty_end_;
  for (uint32_t copy = 0; copy < geometry_.fat_count; ++copy) {
    if (!WriteAt(geometry_.fat_offset + copy * geometry_.fat_bytes + begin,
                 &fat_raw_[begin], end - begin))
      return false;
  }
  dirty_begin_ = SIZE_MAX;
  dirty_end_ = 0;
  return true;
}

bool FatImage::WriteAt(uint64_t offset, const void* buffer, size_t n) {
  return writable_ && source_->WriteAt(offset, buffer, n);
}

bool FatImage::ReadAt(uint64_t offset, void* buffer, size_t n) {
  return source_->ReadAt(offset, buffer, n);
}

// Lists a chain's cluster numbers in order. A start of 0 is an empty chain and succeeds; a free,
// bad or out-of-range link, or more clusters than the volume has, gives false with a partial list.
bool FatImage::Clusters(uint32_t first, std::vector<uint32_t>* clusters) const {
  clusters->clear();
  if (first == 0) return true;
  uint32_t last = geometry_.cluster_count + 1;
  uint32_t c = first;
  while (c != kEndOfChain) {
    if (c < 2 || c > last || clusters->size() >= geometry_.cluster_count)
      return false;
    clusters->push_back(c);
    c = fat_[c];
  }
  return true;
}

// Counts a directory's slots and notes the deleted ones and the first never-used one. Null means a
// damaged chain or a failed read; nothing is cached then, so the next call tries again.
FatImage::Space* FatImage::SpaceOf(uint32_t directory) {
  auto it = spaces_.find(directory);
  if (it != spaces_.end()) return &it->second;
  Space space;
  if (directory == 0) {
    space.runs.push_back({0, geometry_.root_offset,
                          uint64_t{geometry_.root_entries} * kEntrySize});
  } else if (!Chain(directory, UINT64_MAX, &space.runs)) {
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  bool ended = false;
  for (const Extent& run : space.runs) {
    bytes.resize(static_cast<size_t>(run.length));
    if (!source_->ReadAt(run.image_offset, bytes.data(), bytes.size()))
      return nullptr;
    for (size_t i = 0; i + kEntrySize <= bytes.size(); i += kEntrySize) {
      // What follows the first 0x00 slot is not part of the directory, so 0xE5 bytes there do not
      // count as deleted slots.
      if (!ended && bytes[i] == 0x00) {
        ended = true;
        space.end = space.slots;
      } else if (!ended && bytes[i] == 0xE5) {
        space.deleted.push_back(space.slots);
      }
      ++space.slots;
    }
  }
  if (!ended) space.end = space.slots;
  return &spaces_.emplace(directory, std::move(space)).first->second;
}

bool FatImage::SlotOffset(uint32_t directory, uint32_t index,
                          uint64_t* offset) {
  Space* space = SpaceOf(directory);
  if (!space || index >= space->slots) return false;
  uint64_t at = uint64_t{index} * kEntrySize;
  // Walks the runs to find the slot: with a first run of 1024 bytes, slot 40 at byte 1280 lies 256
  // bytes into the second.
  for (const Extent& run : space->runs) {
    if (at < run.length) {
      *offset = run.image_offset + at;
      return true;
    }
    at -= run.length;
  }
  return false;
}

bool FatImage::ReadSlot(uint32_t directory, uint32_t index, uint8_t slot[32]) {
  uint64_t offset;
  return SlotOffset(directory, index, &offset) &&
         source_->ReadAt(offset, slot, kEntrySize);
}

// Writes the image first and updates the caches only if that succeeds, so they do not get ahead of
// it.
bool FatImage::WriteSlot(uint32_t directory, uint32_t index,
                         const uint8_t slot[32]) {
  uint64_t offset;
  if (!SlotOffset(directory, index, &offset) ||
      !WriteAt(offset, slot, kEntrySize))
    return false;
  Space& space = *SpaceOf(directory);
  // Removed before it may be added again, so a slot deleted twice is listed once and a reused one
  // is no longer offered by FreeSlot.
  auto gone = std::find(space.deleted.begin(), space.deleted.end(), index);
  if (gone != space.deleted.end()) space.deleted.erase(gone);
  if (slot[0] == 0xE5 && index < space.end)
    space.deleted.push_back(index);
  else if (slot[0] != 0x00 && index >= space.end)
    space.end = index + 1;
  auto cached = directories_.find(directory);
  if (cached != directories_.end()) {
    std::vector<FatEntry>& list = cached->second;
    // The cached list is ordered by slot number. Erasing yields the position where the new entry
    // belongs, so the order holds.
    auto at = std::lower_bound(
        list.begin(), list.end(), index,
        [](const FatEntry& e, uint32_t i) { return e.slot < i; });
    if (at != list.end() && at->slot == index) at = list.erase(at);
    FatEntry entry;
    bool listed;
    std::string label;
    ParseSlot(slot, directory == 0, &entry, &listed, &label, clock_);
    entry.slot = index;
    if (listed) list.insert(at, std::move(entry));
  }
  return true;
}

// Finds a slot but does not reserve it: until WriteSlot fills it, another call returns the same
// one. Deleted slots are reused first, lowest first.
Error FatImage::FreeSlot(uint32_t directory, uint32_t* index) {
  Space* space = SpaceOf(directory);
  if (!space) return Error::kIo;
  if (!space->deleted.empty()) {
    auto first = std::min_element(space->deleted.begin(), space->deleted.end());
    *index = *first;
    return Error::kNone;
  }
  if (space->end < space->slots) {
    // The slot after the new entry must end the directory.
    uint8_t next[kEntrySize];
    // Slots past the end mark may hold old bytes. If slot 10 is the end, filling it removes the
    // mark, and a listing would run on into slot 11 unless that one is zeroed beforehand.
    if (space->end + 1 < space->slots) {
      if (!ReadSlot(directory, space->end + 1, next)) return Error::kIo;
      if (next[0] != 0x00) {
        memset(next, 0, sizeof next);
        uint64_t offset;
        if (!SlotOffset(directory, space->end + 1, &offset) ||
            !WriteAt(offset, next, sizeof next))
          return Error::kIo;
      }
    }
    *index = space->end;
    return Error::kNone;
  }
  // The root has its fixed slots; a subdirectory holds at most 65,536.
  if (directory == 0 || space->slots >= 65536) return Error::kNoSpace;
  // A full subdirectory grows by a cluster of free slots.
  uint32_t tail = static_cast<uint32_t>((space->runs.back().image_offset +
                                         space->runs.back().length -
                                         geometry_.data_offset) /
                                            cluster_bytes() +
                                        1);
  uint32_t cluster = Allocate(tail);
  if (cluster == 0) return Error::kNoSpace;
  // The zeros are written before the FAT, so on the image the chain does not lead to a cluster
  // with old contents that would read as entries.
  std::vector<uint8_t> zeros(cluster_bytes(), 0);
  if (!WriteAt(ClusterOffset(cluster), zeros.data(), zeros.size()) ||
      !FlushFat())
    return Error::kIo;
  uint64_t at = ClusterOffset(cluster);
  Extent& back = space->runs.back();
  if (back.image_offset + back.length == at)
    back.length += cluster_bytes();
  else
    space->runs.push_back(
        {back.file_offset + back.length, at, cluster_bytes()});
  *index = space->slots;
  space->end = space->slots;
  space->slots += cluster_bytes() / kEntrySize;
  return Error::kNone;
}

// Walks back from a short entry and marks the long-name parts just before it as deleted, stopping
// at the first slot that is not one. The short entry at index is left alone.
bool FatImage::DropLongName(uint32_t directory, uint32_t index) {
  uint8_t slot[kEntrySize];
  while (index > 0) {
    --index;
    if (!ReadSlot(directory, index, slot)) return false;
    if (slot[0] == 0xE5 || (slot[11] & 0x3F) != 0x0F) return true;
    slot[0] = 0xE5;
    if (!WriteSlot(directory, index, slot)) return false;
  }
  return true;
}

// Needed once a cluster stops being the directory it was: a new directory starting there would
// otherwise be given the old listing and slots.
void FatImage::Forget(uint32_t cluster) {
  directories_.erase(cluster);
  spaces_.erase(cluster);
}

// Cluster 2 is the first in the data area. With data at byte 7168 and clusters of 1024 bytes,
// cluster 5 starts at 7168 + 3 * 1024 = 10240. A cluster below 2 must not be passed.
uint64_t FatImage::ClusterOffset(uint32_t cluster) const {
  return geometry_.data_offset + uint64_t{cluster - 2} *
                                     geometry_.sectors_per_cluster *
                                     geometry_.bytes_per_sector;
}

// A chain that comes back to a cluster it took (it loops) has two runs that
// overlap: inside one run the clusters only go up.
bool FatImage::Overlap(const std::vector<Extent>& runs) {
  if (runs.size() < 2) return false;
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(runs.size());
  for (const Extent& run : runs)
    spans.emplace_back(run.image_offset, run.image_offset + run.length);
  // Once sorted by start, comparing neighbours is enough. Runs that merely touch do not overlap.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return true;
  return false;
}

// Joins neighbouring clusters into runs: clusters 5, 6 and 9 of 1024 bytes become a run of 2048
// and one of 1024. UINT64_MAX for bytes follows the chain to its end mark; 0 gives no runs and
// does not look at first, as suits an empty file.
bool FatImage::Chain(uint32_t first, uint64_t bytes,
                     std::vector<Extent>* extents) const {
  extents->clear();
  if (bytes == 0) return true;
  uint64_t cluster_bytes =
      uint64_t{geometry_.sectors_per_cluster} * geometry_.bytes_per_sector;
  bool whole = bytes == UINT64_MAX;
  uint64_t needed =
      whole ? UINT64_MAX : (bytes + cluster_bytes - 1) / cluster_bytes;
  uint32_t last = geometry_.cluster_count + 1;
  // A file's chain is followed only as far as its size, and checked for
  // loops once; a directory's, to its end, stops at the first cluster seen
  // twice.
  std::vector<bool> seen(whole ? size_t{last} + 1 : 0, false);
  uint32_t cluster = first;
  uint64_t offset = 0;
  for (uint64_t count = 0; count < needed; ++count) {
    // Tested before the count limit, so a directory that fills the whole volume is still accepted.
    // A chain that begins with the end mark is refused.
    if (cluster == kEndOfChain && whole && count > 0) return true;
    if (cluster < 2 || cluster > last || count >= geometry_.cluster_count)
      return false;
    if (whole) {
      if (seen[cluster]) return false;
      seen[cluster] = true;
    }
    uint64_t at = ClusterOffset(cluster);
    if (!extents->empty() &&
        extents->back().image_offset + extents->back().length == at) {
      extents->back().length += cluster_bytes;
    } else {
      extents->push_back({offset, at, cluster_bytes});
    }
    offset += cluster_bytes;
    cluster = fat_[cluster];
  }
  return whole || !Overlap(*extents);
}

// Returns 0 or an errno value. The chunk size is a multiple of 32, so no slot is split between two
// reads.
int FatImage::ReadDirectory(uint32_t cluster, std::vector<FatEntry>* entries) {
  entries->clear();
  bool root = cluster == 0;
  std::vector<Extent> runs;
  if (root) {
    runs.push_back({0, geometry_.root_offset,
                    uint64_t{geometry_.root_entries} * kEntrySize});
  } else if (!Chain(cluster, UINT64_MAX, &runs)) {
    return EIO;
  }
  std::string label;
  std::vector<uint8_t> buffer;
  bool more = true;
  uint32_t index = 0;
  for (size_t r = 0; more && r < runs.size(); ++r) {
    const Extent& run = runs[r];
    // Directory runs are bounded by the volume; read them a chunk at a time.
    for (uint64_t done = 0; more && done < run.length;) {
      size_t chunk =
          static_cast<size_t>(std::min<uint64_t>(run.length - done, 65536));
      buffer.resize(chunk);
      if (!source_->ReadAt(run.image_offset + done, buffer.data(), chunk))
        return EIO;
      for (size_t i = 0; more && i + kEntrySize <= chunk; i += kEntrySize) {
        FatEntry entry;
        bool listed;
        more = ParseSlot(&buffer[i], root, &entry, &listed, &label, clock_);
        // Unlisted slots are numbered too, so that slot is the index SlotOffset and WriteSlot
        // expect.
        entry.slot = index++;
        if (listed) entries->push_back(std::move(entry));
      }
      done += chunk;
    }
  }
  if (root) {
    // Stored only after the whole root was read, so a failed read does not pass for a volume
    // without a label.
    root_label_ = label;
    root_label_known_ = true;
  }
  return 0;
}

// A null directory means the root. The result points into the cache: it changes with WriteSlot and
// is gone after Forget or when the cache is emptied.
Error FatImage::List(const FatEntry* directory,
                     const std::vector<FatEntry>** entries) {
  // An entry that starts at 0 must not be let through, since 0 is the cache key of the root.
  if (directory && directory->start < 2) return Error::kIo;
  uint32_t cluster = directory ? static_cast<uint32_t>(directory->start) : 0;
  auto it = directories_.find(cluster);
  if (it == directories_.end()) {
    std::vector<FatEntry> list;
    int rc = ReadDirectory(cluster, &list);
    if (rc != 0) return Error::FromSystem(rc);
    // Drops all listings at once when the limit is reached, including those earlier callers may
    // still point to.
    if (directories_.size() >= kMaxCachedDirectories) directories_.clear();
    it = directories_.emplace(cluster, std::move(list)).first;
  }
  *entries = &it->second;
  return Error::kNone;
}

// A label in the root directory takes precedence over the one in the boot sector. Listing the root
// sets root_label_ as a side effect of ReadDirectory.
bool FatImage::Label(std::string* label) {
  if (!root_label_known_) {
    const std::vector<FatEntry>* entries;
    if (List(nullptr, &entries)) return false;
  }
  *label = root_label_.empty() ? geometry_.boot_label : root_label_;
  return true;
}

// Does not fail on a damaged chain: the file opens, and its reads report kIo.
std::unique_ptr<File> FatImage::Open(const FatEntry& entry) {
  std::vector<Extent> runs;
  bool broken = entry.start > UINT32_MAX ||
                !Chain(static_cast<uint32_t>(entry.start), entry.size, &runs);
  return std::make_unique<ImageFile>(source_, entry.size, std::move(runs),
                                     broken);
}

bool FatImage::FreeSpace(Allocation* allocation) {
  allocation->bytes_per_sector = geometry_.bytes_per_sector;
  allocation->sectors_per_unit = geometry_.sectors_per_cluster;
  allocation->total_units = geometry_.cluster_count;
  allocation->free_units = FreeClusters();
  return true;
}

// Scans the decoded FAT on each call, so changes not yet flushed are counted.
uint32_t FatImage::FreeClusters() const {
  uint32_t free = 0;
  for (uint32_t c = 2; c < fat_.size(); ++c)
    if (fat_[c] == 0) ++free;
  return free;
}

}  // namespace host::drives
