// SPDX-License-Identifier: GPL-3.0-or-later
// FAT12 floppy image writer. The tree is read first and checked whole (names,
// directory slots, clusters), then laid out in one pass: directories and files
// in depth-first order, each in contiguous clusters, so an image reads back
// in few runs and a tree that does not fit is refused before anything is
// written.
#include "tools/floppy_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/drives/fat_image.h"
#include "host/text/ascii.h"

namespace tools {
namespace {

namespace d = host::drives;

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kFatCopies = 2;
constexpr uint32_t kFirstCluster = 2;

//  KiB  sectors spc root media fat spt heads
constexpr FloppyFormat kFormats[] = {
    {160, 320, 1, 64, 0xFE, 1, 8, 1},      // 5.25" single-sided
    {180, 360, 1, 64, 0xFC, 2, 9, 1},      // 5.25" single-sided
    {320, 640, 2, 112, 0xFF, 1, 8, 2},     // 5.25" double-sided
    {360, 720, 2, 112, 0xFD, 2, 9, 2},     // 5.25" double-sided
    {720, 1440, 2, 112, 0xF9, 3, 9, 2},    // 3.5" double density
    {1200, 2400, 1, 224, 0xF9, 7, 15, 2},  // 5.25" high density
    {1440, 2880, 1, 224, 0xF0, 9, 18, 2},  // 3.5" high density
    {1680, 3360, 4, 16, 0xF0, 3, 21, 2},   // 3.5" distribution format
    {2880, 5760, 2, 240, 0xF0, 9, 36, 2},  // 3.5" extra density
};

bool IsNameCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the closing zero of the set, so a zero byte has to be ruled out
  // separately. Bytes from 80h up match nothing here.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// One file or directory of the tree, with where it goes on the disk.
struct Node {
  std::string name;       // 8.3 name as stored
  std::string host_path;  // where its contents come from
  d::FileStatus status;   // attributes, size, date
  std::vector<Node> children;
  uint32_t first_cluster = 0;  // 0: no clusters (empty file, root)
  uint32_t clusters = 0;       // clusters it occupies
};

// Rounds up: 513 bytes in 512-byte clusters give (513 + 511) / 512 = 2, and 0 bytes give 0, which
// is how an empty file ends up without clusters.
uint32_t CeilDiv(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>((a + b - 1) / b);
}

// Reads the tree under `path` into `node`, checking every name.
bool ReadTree(d::FileSystem& files, const std::string& path,
              const std::string& shown, Node* node, std::string* err) {
  std::vector<d::DirEntry> entries;
  if (host::Error e = files.List(path, &entries)) {
    *err = shown + ": cannot read the directory: " + e.text();
    return false;
  }
  for (d::DirEntry& entry : entries) {
    std::string child_shown = shown + "/" + entry.name;
    // Lower-case letters are stored in upper case, as DOS tools store them.
    std::string name = host::text::AsciiUpper(entry.name);
    if (!IsValidShortName(name)) {
      *err = child_shown + ": not a valid 8.3 name";
      return false;
    }
    // Compares the stored names, since `ab.txt` and `AB.TXT` can be two files on the host but
    // would be one on the disk. host_path still has the host's spelling, which the message shows.
    for (const Node& sibling : node->children) {
      if (sibling.name == name) {
        *err = child_shown + ": the same name as " + shown + "/" +
               sibling.host_path.substr(path.size() + 1) + " in upper case";
        return false;
      }
    }
    Node child;
    child.name = name;
    child.host_path = path + "/" + entry.name;
    child.status = entry.status;
    if (child.status.directory) {
      if (!ReadTree(files, child.host_path, child_shown, &child, err))
        return false;
    } else if (child.status.size > 0xFFFFFFFFLL) {
      *err = child_shown + ": too large for a floppy";
      return false;
    }
    node->children.push_back(std::move(child));
  }
  return true;
}

// Gives each directory and non-empty file its clusters, depth first.
bool Allocate(Node* directory, uint32_t cluster_bytes, uint32_t cluster_count,
              uint32_t* next, const std::string& shown, std::string* err) {
  // A directory takes its clusters before its children do, and `next` runs on through the
  // recursion, so no cluster is given out twice and each run is contiguous.
  for (Node& child : directory->children) {
    std::string child_shown = shown + "/" + child.name;
    // The two extra slots are for `.` and `..`. With 512-byte clusters, 14 children make 16 * 32 =
    // 512 bytes and one cluster, 15 make 544 bytes and two. An empty directory still gets one.
    uint64_t bytes = child.status.directory
                         ? (child.children.size() + 2) * uint64_t{kEntrySize}
                         : static_cast<uint64_t>(child.status.size);
    child.clusters = CeilDiv(bytes, cluster_bytes);
    if (child.clusters > 0) {
      // `*next` - 2 is the number of clusters already given out. On a 360 KiB disk with 354
      // clusters, a file of 98 followed by one of 293 is refused at the second, as 98 + 293 = 391.
      // The 64-bit sum cannot wrap.
      if (uint64_t{*next} - kFirstCluster + child.clusters > cluster_count) {
        *err = child_shown + ": does not fit on the disk";
        return false;
      }
      child.first_cluster = *next;
      *next += child.clusters;
    }
    if (child.status.directory &&
        !Allocate(&child, cluster_bytes, cluster_count, next, child_shown, err))
      return false;
  }
  return true;
}

// Fills one 32-byte directory slot.
void PutEntry(uint8_t* slot, const std::string& name, uint8_t attributes,
              uint32_t first_cluster, uint32_t size, int64_t mtime) {
  // The name field is eight bytes of base and three of extension, padded with blanks; the dot
  // itself is not stored.
  std::memset(slot, ' ', 11);
  size_t dot = name.find('.');
  // These are copied as one run: splitting `.` or `..` at the dot would leave an empty base, and a
  // label may fill all 11 bytes.
  if (name == "." || name == ".." || (attributes & d::kVolumeLabel)) {
    std::memcpy(slot, name.data(), std::min<size_t>(name.size(), 11));
  } else {
    // The two copies rely on ReadTree having accepted only names of at most 8 and 3 characters; a
    // longer base would run into the extension.
    std::string base = name.substr(0, dot);
    std::memcpy(slot, base.data(), base.size());
    if (dot != std::string::npos)
      std::memcpy(slot + 8, name.data() + dot + 1, name.size() - dot - 1);
  }
  slot[11] = attributes;
  uint16_t date, time;
  d::UnixToFatTime(mtime, &date, &time);
  Put16(slot + 22, time);
  Put16(slot + 24, date);
  Put16(slot + 26, first_cluster);
  Put32(slot + 28, size);
}

// Computes where the regions lie, in the order boot sector, FAT copies, root directory, data, and
// writes into the caller's buffer. It keeps references to the format and the vector, so both must
// outlive it. The vector must not be resized after construction, because Cluster() and Root() hand
// out raw pointers into it.
class Layout {
 public:
  Layout(const FloppyFormat& f, std::vector<uint8_t>* image)
      : format_(f), image_(*image) {
    cluster_bytes_ = f.sectors_per_cluster * kSectorSize;
    fat_offset_ = kSectorSize;  // one reserved sector
    root_offset_ = fat_offset_ + kFatCopies * f.fat_sectors * kSectorSize;
    data_offset_ =
        root_offset_ +
        CeilDiv(f.root_entries * kEntrySize, kSectorSize) * kSectorSize;
    // At 360 KiB this gives (368640 - 6144) / 1024 = 354 clusters. The limit below is 2 * 512 * 2
    // / 3 - 2 = 680 there, so the data area decides.
    cluster_count_ = static_cast<uint32_t>(
        (f.total_sectors * uint64_t{kSectorSize} - data_offset_) /
        cluster_bytes_);
    // The FAT must describe every cluster: 12 bits each, two reserved.
    cluster_count_ = std::min<uint32_t>(
        cluster_count_, f.fat_sectors * kSectorSize * 2 / 3 - kFirstCluster);
    // The zeros have a meaning: a zero FAT entry is a free cluster, and a directory slot starting
    // with zero ends the directory. PutEntry also leaves bytes 12 to 21 of a slot as they are
    // here.
    image_.assign(f.total_sectors * size_t{kSectorSize}, 0);
  }

  uint32_t cluster_bytes() const { return cluster_bytes_; }
  uint32_t cluster_count() const { return cluster_count_; }

  void BootSector(const std::string& label, uint32_t serial) {
    uint8_t* s = image_.data();
    s[0] = 0xEB;  // a jump over the parameter block, as every DOS disk has
    s[1] = 0x3C;
    s[2] = 0x90;
    std::memcpy(s + 3, "CTLMKDSK", 8);
    Put16(s + 0x0B, kSectorSize);
    s[0x0D] = format_.sectors_per_cluster;
    Put16(s + 0x0E, 1);
    s[0x10] = kFatCopies;
    Put16(s + 0x11, format_.root_entries);
    Put16(s + 0x13, format_.total_sectors);
    s[0x15] = format_.media;
    Put16(s + 0x16, format_.fat_sectors);
    Put16(s + 0x18, format_.sectors_per_track);
    Put16(s + 0x1A, format_.heads);
    s[0x24] = 0x00;  // drive number of a floppy
    s[0x26] = 0x29;  // extended boot record follows
    Put32(s + 0x27, serial);
    std::string field = label.empty() ? "NO NAME" : label;
    std::memset(s + 0x2B, ' ', 11);
    std::memcpy(s + 0x2B, field.data(), field.size());
    std::memcpy(s + 0x36, "FAT12   ", 8);
    // The jump at the start of the sector lands at 2 + 3Ch = 3Eh, so the code must lie there. Its
    // 33 bytes end at 5Eh, just before the message, whose 53 bytes end at 94h, well short of the
    // signature at 510.
    PutBootCode(s + 0x3E, s + 0x60);
    s[510] = 0x55;
    s[511] = 0xAA;
  }

  // Two 12-bit entries share three bytes. Writing 123h for cluster 2 puts 23h in byte 3 and 1 in
  // the low half of byte 4; for cluster 3 it puts 3 in the high half of byte 4 and 12h in byte 5.
  // The masks keep the neighbour's half, so entries can be set in any order. Both FAT copies get
  // the same change.
  void SetFat(uint32_t cluster, uint32_t value) {
    for (uint32_t copy = 0; copy < kFatCopies; ++copy) {
      uint8_t* fat = image_.data() + fat_offset_ +
                     copy * format_.fat_sectors * kSectorSize;
      uint8_t* p = fat + cluster * 3 / 2;
      if (cluster & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (value << 4 & 0xF0));
        p[1] = static_cast<uint8_t>(value >> 4);
      } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (value >> 8 & 0x0F));
      }
    }
  }

  // Links a contiguous run: first 5 and count 3 give 5 to 6, 6 to 7, and FFFh, the end mark, in 7.
  void Chain(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      SetFat(first + i, i + 1 < count ? first + i + 1 : 0xFFF);
  }

  // Cluster 2 lies at the very start of the data area. `cluster` must be at least 2: the 0 that
  // marks a node without clusters would wrap the unsigned subtraction.
  uint8_t* Cluster(uint32_t cluster) {
    return image_.data() + data_offset_ +
           uint64_t{cluster - kFirstCluster} * cluster_bytes_;
  }
  uint8_t* Root() { return image_.data() + root_offset_; }

 private:
  const FloppyFormat& format_;
  std::vector<uint8_t>& image_;
  uint32_t cluster_bytes_ = 0;
  uint64_t fat_offset_ = 0, root_offset_ = 0, data_offset_ = 0;
  uint32_t cluster_count_ = 0;
};

// Writes the entries of `directory` into `slots` and the contents of its
// files and subdirectories into their clusters.
bool Fill(d::FileSystem& files, Layout& layout, const Node& directory,
          uint32_t parent_cluster, uint8_t* slots, const std::string& shown,
          std::string* err) {
  for (const Node& child : directory.children) {
    uint8_t attributes = child.status.attributes &
                         (d::kReadOnly | d::kHidden | d::kSystem | d::kArchive);
    uint32_t size = 0;
    std::string child_shown = shown + "/" + child.name;
    if (child.status.directory) {
      attributes |= d::kDirectory;
      // first_cluster is not 0 here, because Allocate counts the two dot entries even for an empty
      // directory.
      uint8_t* own = layout.Cluster(child.first_cluster);
      PutEntry(own, ".", d::kDirectory, child.first_cluster, 0,
               child.status.mtime);
      // parent_cluster is 0 for a directory that lies in the root, which is how FAT names the root
      // in `..`; deeper down it is the parent's first cluster.
      PutEntry(own + kEntrySize, "..", d::kDirectory, parent_cluster, 0,
               child.status.mtime);
      if (!Fill(files, layout, child, child.first_cluster, own + 2 * kEntrySize,
                child_shown, err))
        return false;
    } else {
      size = static_cast<uint32_t>(child.status.size);
      if (size > 0) {
        std::unique_ptr<d::File> file;
        if (host::Error e = files.OpenRead(child.host_path, &file)) {
          *err = child_shown + ": " + e.text();
          return false;
        }
        uint8_t* out = layout.Cluster(child.first_cluster);
        uint32_t done = 0;
        // A read may return less than was asked for, so this goes on until the size noted by
        // ReadTree is reached. A file that has shrunk since then ends in the error below; bytes
        // added since then are not asked for, as no clusters were set aside for them.
        while (done < size) {
          int64_t got = file->Read(out + done, size - done);
          if (got <= 0) {
            *err = child_shown + ": read error or file changed while read";
            return false;
          }
          done += static_cast<uint32_t>(got);
        }
      }
    }
    if (child.clusters > 0) layout.Chain(child.first_cluster, child.clusters);
    PutEntry(slots, child.name, attributes, child.first_cluster, size,
             child.status.mtime);
    slots += kEntrySize;
  }
  return true;
}

uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

}  // namespace

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

void PutBootCode(uint8_t* code, uint8_t* message) {
  // A disk that is started from prints why it cannot start the system. The
  // sector runs at 7C00h, so the message lies at 7C60h.
  static const uint8_t kBootCode[] = {
      0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0,  // cli; ds = ss = 0
      0xBC, 0x00, 0x7C, 0xFB, 0x31, 0xDB,        // sp = 7C00h; sti; bx = 0
      0xBE, 0x60, 0x7C,                          // si = the message
      0xAC, 0x84, 0xC0, 0x74, 0x06,              // next byte; 0 ends it
      0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5,        // teletype output; loop
      0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19};       // wait for a key; restart
  std::memcpy(code, kBootCode, sizeof kBootCode);
  static const char kMessage[] =
      "This is not a system disk. Press a key to restart.\r\n";
  // sizeof counts the closing zero of the string, and that zero is what ends the print loop of the
  // boot code.
  std::memcpy(message, kMessage, sizeof kMessage);
}

const FloppyFormat* FindFloppyFormat(unsigned kib) {
  for (const FloppyFormat& f : kFormats)
    if (f.kib == kib) return &f;
  return nullptr;
}

std::vector<unsigned> FloppySizes() {
  std::vector<unsigned> sizes;
  for (const FloppyFormat& f : kFormats) sizes.push_back(f.kib);
  return sizes;
}

// Splits at the first dot, so a second dot lands in the extension, where the character check
// refuses it: `A.B.C` gives `A` and `B.C`. The names `.` and `..` fail on their empty base.
bool IsValidShortName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // Without this, `A.` would pass and be stored with the same 11 bytes as `A`, which the
  // comparison of sibling names would not notice.
  if (dot != std::string::npos && ext.empty()) return false;
  for (unsigned char c : base + ext)
    if (!IsNameCharacter(c)) return false;
  return true;
}

bool NormalizeVolumeLabel(const std::string& label, std::string* stored,
                          std::string* err) {
  if (label.size() > 11) {
    *err = "volume label '" + label + "' is longer than 11 characters";
    return false;
  }
  std::string out;
  for (char letter : label) {
    unsigned char c =
        static_cast<unsigned char>(host::text::AsciiUpper(letter));
    if (!IsNameCharacter(c) && c != ' ') {
      *err = "volume label '" + label + "' holds a character a label cannot";
      return false;
    }
    out += static_cast<char>(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Comes after the trailing blanks are gone, so a label of nothing but blanks has become empty
  // and counts as no label instead of an error.
  if (!out.empty() && out.front() == ' ') {
    *err = "volume label '" + label + "' begins with a blank";
    return false;
  }
  *stored = out;
  return true;
}

bool BuildFloppyImage(d::FileSystem& files, const FloppyFormat& format,
                      const std::string& label, const std::string& source,
                      std::vector<uint8_t>* image, std::string* err) {
  std::string stored_label;
  if (!NormalizeVolumeLabel(label, &stored_label, err)) return false;
  d::FileStatus status;
  if (host::Error e = files.Stat(source, &status); e || !status.directory) {
    *err = source + ": " + (e ? e.text() : "not a directory");
    return false;
  }
  Node root;
  if (!ReadTree(files, source, source, &root, err)) return false;
  // The label is an entry of the root directory and uses up a slot, and the root has a fixed
  // region that cannot grow.
  size_t root_slots = root.children.size() + (stored_label.empty() ? 0 : 1);
  if (root_slots > format.root_entries) {
    // With 16 slots and a label, children[15] is the sixteenth child and the first one left
    // without a slot.
    const Node& first_over =
        root.children[format.root_entries - (stored_label.empty() ? 0 : 1)];
    *err = source + "/" + first_over.name + ": the root directory of a " +
           std::to_string(format.kib) + " KiB disk holds only " +
           std::to_string(format.root_entries) + " entries";
    return false;
  }

  Layout layout(format, image);
  uint32_t next = kFirstCluster;
  // The whole tree gets its clusters before Fill copies any contents, so Fill has no space checks
  // of its own.
  if (!Allocate(&root, layout.cluster_bytes(), layout.cluster_count(), &next,
                source, err))
    return false;

  // Entry 0 repeats the media byte with the upper four bits set, FF0h for F0h. Entry 1 is filled
  // as well; neither stands for a data cluster.
  layout.SetFat(0, 0xF00 | format.media);
  layout.SetFat(1, 0xFFF);
  uint8_t* slots = layout.Root();
  if (!stored_label.empty()) {
    PutEntry(slots, stored_label, d::kVolumeLabel, 0, 0, status.mtime);
    slots += kEntrySize;
  }
  // Must run before BootSector: the serial number hashes the image with the FATs, directories and
  // contents in place and the first sector still zero.
  if (!Fill(files, layout, root, 0, slots, source, err)) return false;
  // The serial number is derived from the contents, so the same tree gives
  // the same image.
  layout.BootSector(stored_label, Fnv1a(*image));
  return true;
}

bool WriteFloppyImage(d::FileSystem& files, const FloppyFormat& format,
                      const std::string& label, const std::string& source,
                      const std::string& path, std::string* err) {
  std::vector<uint8_t> image;
  if (!BuildFloppyImage(files, format, label, source, &image, err))
    return false;
  std::string temporary = path + ".ctlmkdisk-tmp";
  std::unique_ptr<d::File> out;
  // When this fails nothing is removed, since the temporary file is not one that this call made.
  if (host::Error e = files.Create(temporary, /*exclusive=*/true, &out)) {
    *err = temporary + ": " + e.text();
    return false;
  }
  bool written = out->Write(image.data(), image.size()) ==
                     static_cast<int64_t>(image.size()) &&
                 out->Sync();
  // Destroys the file object first, so it is no longer held when the file is renamed or removed.
  out.reset();
  // Replace is tried only after a full write and a successful Sync; otherwise an existing file at
  // `path` is not touched. kIo is a filler in that case, as the message then says "write failed".
  host::Error e = written ? files.Replace(temporary, path) : host::Error::kIo;
  if (!written || e) {
    files.Remove(temporary);
    *err = path + ": " + (written ? e.text() : "write failed");
    return false;
  }
  return true;
}

}  // namespace tools
