// SPDX-License-Identifier: GPL-3.0-or-later
// Hard-disk image writer: the MBR, the boot sector and the empty FATs are
// laid out here; the tree goes in through the same read-write FAT medium
// that the installer writes images with.
#include "tools/hard_disk_writer.h"

#include <cstring>
#include <memory>
#include <vector>

#include "host/drives/image_medium.h"
#include "host/text/ascii.h"
#include "tools/floppy_writer.h"

namespace tools {
namespace {

namespace d = host::drives;

// Builds a partitioned disk image in a temporary file and moves it over the target once complete.
// The layout function picks the FAT width, cluster size and FAT length, and all later steps take
// their offsets from that one result. The fill step writes the few sectors that are not zero,
// closes the file, reopens it as a FAT medium to copy the host tree recursively, then syncs it. A
// failing step sets the message or passes it up and returns false, and the outermost function
// removes the temporary file.
constexpr uint32_t kSector = 512;
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kRootSectors = kRootEntries * 32 / kSector;
constexpr uint32_t kReserved = 1;
constexpr uint32_t kHeads = 16;
constexpr uint32_t kSectorsPerTrack = 63;

// The cylinder-head-sector address of a sector as a partition entry holds
// it; beyond cylinder 1023 the largest address stands for "use the LBA".
void PutChs(uint8_t* p, uint32_t lba) {
  // Sectors count from 1, cylinders and heads from 0. LBA 63 gives cylinder 0, head 1, sector 1;
  // LBA 2047, the end of a 1 MiB disk, gives cylinder 2, head 0, sector 32.
  uint32_t c = lba / (kHeads * kSectorsPerTrack);
  uint32_t h = lba / kSectorsPerTrack % kHeads;
  uint32_t s = lba % kSectorsPerTrack + 1;
  // With 1008 sectors to a cylinder this starts at LBA 1032192, so the last sector of a 504 MiB
  // disk is the last with a true address.
  if (c > 1023) {
    c = 1023;
    h = 254;
    s = 63;
  }
  p[0] = static_cast<uint8_t>(h);
  // Bits 8 and 9 of the cylinder share this byte with the sector, which needs only six bits. The
  // largest address is therefore stored as FE FF FF.
  p[1] = static_cast<uint8_t>(s | (c >> 2 & 0xC0));
  p[2] = static_cast<uint8_t>(c);
}

std::vector<uint8_t> MasterBootRecord(const HardDiskFormat& f,
                                      uint32_t serial) {
  std::vector<uint8_t> s(kSector, 0);
  PutBootCode(&s[0], &s[0x60]);
  Put32(&s[0x1B8], serial);
  // The first of four 16-byte entries; the other three stay zero, which marks them unused.
  uint8_t* entry = &s[0x1BE];
  entry[0] = 0x80;  // the partition started from
  PutChs(entry + 1, f.partition_start);
  entry[4] = f.partition_type;
  // The end address is inclusive, hence the minus one.
  PutChs(entry + 5, f.partition_start + f.partition_sectors - 1);
  Put32(entry + 8, f.partition_start);
  Put32(entry + 12, f.partition_sectors);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

std::vector<uint8_t> BootSector(const HardDiskFormat& f,
                                const std::string& label, uint32_t serial) {
  std::vector<uint8_t> s(kSector, 0);
  // The jump goes to 2 + 0x3C = 0x3E, where the boot code is put below; the two must move
  // together.
  s[0] = 0xEB;
  s[1] = 0x3C;
  s[2] = 0x90;
  std::memcpy(&s[3], "CTLMKDSK", 8);
  Put16(&s[0x0B], kSector);
  s[0x0D] = f.sectors_per_cluster;
  Put16(&s[0x0E], kReserved);
  s[0x10] = 2;
  Put16(&s[0x11], kRootEntries);
  // Exactly one of the two size fields is set and the other stays zero. A 32 MiB disk has 65473
  // partition sectors and uses the 16-bit field; 33 MiB needs the 32-bit one.
  if (f.partition_sectors < 65536)
    Put16(&s[0x13], f.partition_sectors);
  else
    Put32(&s[0x20], f.partition_sectors);
  s[0x15] = 0xF8;  // a fixed disk
  Put16(&s[0x16], f.fat_sectors);
  Put16(&s[0x18], kSectorsPerTrack);
  Put16(&s[0x1A], kHeads);
  // The sectors ahead of the volume, equal to the start in the partition entry.
  Put32(&s[0x1C], f.partition_start);
  s[0x24] = 0x80;  // the first hard disk
  s[0x26] = 0x29;
  Put32(&s[0x27], serial);
  std::string field = label.empty() ? "NO NAME" : label;
  // The field is 11 bytes padded with blanks and ends where the FAT type at 0x36 begins, so the
  // label must already be normalized to at most 11 bytes.
  std::memset(&s[0x2B], ' ', 11);
  std::memcpy(&s[0x2B], field.data(), field.size());
  std::memcpy(&s[0x36], f.fat_bits == 12 ? "FAT12   " : "FAT16   ", 8);
  PutBootCode(&s[0x3E], &s[0x60]);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// Copies the host tree `from` into `to` on the medium, the directories'
// dates and attributes set once their contents are in.
bool CopyTree(d::FileSystem& files, const std::string& from, d::Medium& medium,
              const d::MediumPath& to, std::string* err) {
  std::vector<d::DirEntry> entries;
  if (host::Error e = files.List(from, &entries)) {
    *err = from + ": cannot read the directory: " + e.text();
    return false;
  }
  // One buffer per directory level, held while the subdirectories are copied.
  std::vector<char> buffer(1 << 20);
  for (const d::DirEntry& entry : entries) {
    // Following these two would recurse without end.
    if (entry.name == "." || entry.name == "..") continue;
    std::string host_path = from + "/" + entry.name;
    d::MediumPath path = to;
    path.push_back(entry.name);
    // Turns an error into a message naming the host file and returns false, so callers can return
    // its result directly.
    auto refused = [&](host::Error e) {
      if (e == host::Error::kInvalidName)
        *err = host_path + ": not a valid 8.3 name";
      else if (e == host::Error::kExists)
        *err = host_path + ": the same name as another in upper case";
      else if (e == host::Error::kNoSpace)
        *err = host_path + ": does not fit on the disk";
      else
        *err = host_path + ": " + e.text();
      return false;
    };
    if (entry.status.directory) {
      if (host::Error e = medium.MakeDirectory(path)) return refused(e);
      if (!CopyTree(files, host_path, medium, path, err)) return false;
    } else {
      std::unique_ptr<d::File> in, out;
      if (host::Error e = files.OpenRead(host_path, &in)) return refused(e);
      // Exclusive, so that of a.txt and A.TXT the second is refused instead of replacing the
      // first.
      if (host::Error e = medium.Create(path, /*exclusive=*/true, &out))
        return refused(e);
      for (;;) {
        int64_t got = in->Read(buffer.data(), buffer.size());
        if (got < 0) return refused(in->error());
        if (got == 0) break;
        int64_t put = out->Write(buffer.data(), static_cast<size_t>(got));
        // A short write without an error is reported as a full disk.
        if (put != got)
          return refused(put < 0 ? out->error() : host::Error::kNoSpace);
      }
      if (host::Error e = out->SetModTime(entry.status.mtime))
        return refused(e);
    }
    // Only now, after the recursion has added the directory's entries.
    if (entry.status.directory) {
      if (host::Error e = medium.SetModTime(path, entry.status.mtime))
        return refused(e);
    }
    // The directory bit is masked out because it is not for the caller to set. Attributes come
    // last, when the file's handle is closed and read-only can no longer matter to the copying.
    uint8_t attributes = entry.status.attributes &
                         (d::kReadOnly | d::kHidden | d::kSystem | d::kArchive);
    if (host::Error e = medium.SetAttributes(path, attributes))
      return refused(e);
  }
  return true;
}

bool Fill(d::FileSystem& files, const HardDiskFormat& f,
          const std::string& label, const std::string& source,
          const std::string& image, std::string* err) {
  // The product wraps modulo 2^32. It depends on the size alone, so equal sizes give equal
  // serials; the odd factor keeps different sizes apart.
  uint32_t serial = f.total_sectors * 2654435761u;
  {
    std::unique_ptr<d::File> out;
    if (host::Error e = files.Create(image, /*exclusive=*/true, &out)) {
      *err = image + ": " + e.text();
      return false;
    }
    // Byte offsets in the image: the volume begins at 63 * 512 = 32256 and the first FAT one
    // sector later, at 32768.
    uint64_t volume = uint64_t{f.partition_start} * kSector;
    uint64_t fat = volume + kReserved * kSector;
    // The first sector of the root directory. Its first entry becomes the label, or stays zero,
    // which ends the directory.
    std::vector<uint8_t> root(kSector, 0);
    if (!label.empty()) {
      std::memset(&root[0], ' ', 11);
      std::memcpy(&root[0], label.data(), label.size());
      root[11] = d::kVolumeLabel;
    }
    // The two reserved entries that start each FAT: FF8 and FFF packed into three bytes, or FFF8
    // and FFFF in four. The low byte F8 repeats the media byte of the boot sector.
    const uint8_t fat12[] = {0xF8, 0xFF, 0xFF};
    const uint8_t fat16[] = {0xF8, 0xFF, 0xFF, 0xFF};
    struct Piece {
      uint64_t at;
      std::vector<uint8_t> bytes;
    };
    // The root directory follows both FAT copies. At 1 MiB a FAT has 6 sectors, so the copies lie
    // at 32768 and 35840 and the root at 38912.
    std::vector<Piece> pieces = {
        {0, MasterBootRecord(f, serial)},
        {volume, BootSector(f, label, serial)},
        {fat + 2ull * f.fat_sectors * kSector, root},
    };
    for (uint32_t copy = 0; copy < 2; ++copy) {
      uint64_t at = fat + uint64_t{copy} * f.fat_sectors * kSector;
      if (f.fat_bits == 12)
        pieces.push_back({at, {fat12, fat12 + sizeof fat12}});
      else
        pieces.push_back({at, {fat16, fat16 + sizeof fat16}});
    }
    // The rest reads as zeros; the last byte gives the file its size.
    pieces.push_back({uint64_t{f.total_sectors} * kSector - 1, {0}});
    for (const Piece& p : pieces) {
      if (!out->Seek(static_cast<int64_t>(p.at)) ||
          out->Write(p.bytes.data(), p.bytes.size()) !=
              static_cast<int64_t>(p.bytes.size())) {
        *err = image + ": " + out->error().text();
        return false;
      }
    }
  }
  if (!source.empty()) {
    d::FileStatus status;
    if (host::Error e = files.Stat(source, &status); e || !status.directory) {
      *err = source + ": " + (e ? e.text() : "not a directory");
      return false;
    }
    // The medium is destroyed at the end of this block, before the image is opened again for the
    // sync.
    std::unique_ptr<d::Medium> medium =
        d::OpenImageMedium(image, err, /*writable=*/true);
    if (!medium) return false;
    if (!CopyTree(files, source, *medium, {}, err)) return false;
  }
  // Synced here so that the data is flushed before the caller replaces an existing image with it.
  std::unique_ptr<d::File> written;
  if (host::Error e = files.OpenReadWrite(image, &written);
      e || !written->Sync()) {
    *err = image + ": " + (e ? e.text() : written->error().text());
    return false;
  }
  return true;
}

}  // namespace

bool HardDiskLayout(unsigned mib, HardDiskFormat* f) {
  // At 2048 MiB even 64-sector clusters would number 65526, above the FAT16 limit of 65524.
  if (mib < 1 || mib > 2047) return false;
  f->total_sectors = mib * 2048;
  f->partition_start = kSectorsPerTrack;
  f->partition_sectors = f->total_sectors - f->partition_start;
  f->fat_bits = mib < 16 ? 12 : 16;
  f->partition_type = f->fat_bits == 12              ? 0x01
                      : f->partition_sectors < 65536 ? 0x04
                                                     : 0x06;
  uint32_t meta = kReserved + kRootSectors;
  // The smallest cluster that keeps the count within what the FAT width
  // stands for (a checker tells FAT12 from FAT16 by the count alone).
  for (uint32_t spc = 1; spc <= 64; spc *= 2) {
    // Ignoring the space the FATs take overestimates the clusters, so the FAT sized from this
    // count can only be too long, never too short.
    uint64_t most = (f->partition_sectors - meta) / spc;
    // The two extra entries are the reserved ones. A 12-bit entry takes one and a half bytes,
    // rounded up for an odd count.
    uint64_t fat_bytes =
        f->fat_bits == 12 ? ((most + 2) * 3 + 1) / 2 : (most + 2) * 2;
    uint32_t fat_sectors =
        static_cast<uint32_t>((fat_bytes + kSector - 1) / kSector);
    // For 1 MiB: 1985 - 33 = 1952 sectors, a FAT of 2931 bytes or 6 sectors, and 1952 - 12 = 1940
    // clusters of one sector.
    uint32_t clusters = (f->partition_sectors - meta - 2 * fat_sectors) / spc;
    bool fits = f->fat_bits == 12 ? clusters <= 4084
                                  : clusters >= 4085 && clusters <= 65524;
    // Doubling the cluster lowers the count: 100 MiB fails with 1 and 2 sectors and settles on 4,
    // with 51076 clusters.
    if (!fits) continue;
    f->sectors_per_cluster = static_cast<uint8_t>(spc);
    f->fat_sectors = static_cast<uint16_t>(fat_sectors);
    f->clusters = clusters;
    return true;
  }
  return false;
}

bool WriteHardDiskImage(d::FileSystem& files, unsigned mib,
                        const std::string& label, const std::string& source,
                        const std::string& path, std::string* err) {
  HardDiskFormat format;
  if (!HardDiskLayout(mib, &format)) {
    *err = "a hard disk has 1 to 2047 MiB, not " + std::to_string(mib);
    return false;
  }
  std::string stored_label;
  // Size and label are checked before any file is created.
  if (!NormalizeVolumeLabel(label, &stored_label, err)) return false;
  std::string temporary = path + ".ctlmkdisk-tmp";
  // This one removal covers every failure inside the fill step, whose message is kept.
  if (!Fill(files, format, stored_label, source, temporary, err)) {
    files.Remove(temporary);
    return false;
  }
  // Up to this call an existing file at the target path is untouched.
  if (host::Error e = files.Replace(temporary, path)) {
    files.Remove(temporary);
    *err = path + ": " + e.text();
    return false;
  }
  return true;
}

}  // namespace tools
