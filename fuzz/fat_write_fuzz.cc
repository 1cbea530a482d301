// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: random sequences of writes (directories, files written in
// pieces, appends, removals, renames, replaces, attributes) on a small
// FAT12 or FAT16 volume in memory, through the read-write FAT medium. After
// every step the volume is checked twice, and both must agree with a model
// of what the steps that succeeded made: by this harness's own reading of
// the raw structures (equal FAT copies, every chain inside the volume and
// as long as its file, no cluster in two chains, none allocated outside
// them, "." and ".." right), and by a fresh reader of the bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/fat_image.h"
#include "host/drives/fat_medium.h"

namespace hd = host::drives;

namespace {

// Aborts so that the fuzzer records the input as a failure.
[[noreturn]] void Broken(const char* what, const std::string& detail) {
  fprintf(stderr, "fat write fuzz: %s: %s\n", what, detail.c_str());
  abort();
}

constexpr uint32_t kSector = 512;
constexpr uint32_t kRootEntries = 16;  // small, so the root fills up

// Sizes are in sectors; clusters counts data clusters only, which are numbered from 2.
struct Geometry {
  uint32_t total, fat_sectors, clusters;
  int bits;
};

// A blank volume: one reserved sector, two FATs, one root sector.
std::string Blank(bool fat16, Geometry* g) {
  g->bits = fat16 ? 16 : 12;
  // Readers tell FAT12 from FAT16 by the cluster count, with 4085 the first FAT16 count, so 4100
  // and 300 fall clearly on either side.
  g->clusters = fat16 ? 4100 : 300;
  // The two extra entries are the reserved ones, 0 and 1. FAT12: 302 * 12 / 8 = 453 bytes, 1
  // sector; FAT16: 8204 bytes, 17 sectors.
  g->fat_sectors = (g->clusters + 2) * g->bits / 8 / kSector + 1;
  g->total = 1 + 2 * g->fat_sectors + 1 + g->clusters;
  std::string img(size_t{g->total} * kSector, '\0');
  uint8_t* s = reinterpret_cast<uint8_t*>(img.data());
  s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
  s[0x0B] = 0x00, s[0x0C] = 0x02;  // 512 bytes a sector
  s[0x0D] = 1;                     // one sector a cluster
  s[0x0E] = 1;                     // one reserved sector
  s[0x10] = 2;
  s[0x11] = kRootEntries;
  s[0x13] = static_cast<uint8_t>(g->total), s[0x14] = g->total >> 8;
  s[0x15] = 0xF8;
  s[0x16] = static_cast<uint8_t>(g->fat_sectors);
  s[510] = 0x55, s[511] = 0xAA;
  for (uint32_t copy = 0; copy < 2; ++copy) {
    uint8_t* fat = s + kSector * (1 + copy * g->fat_sectors);
    // Entries 0 and 1 are reserved: the media byte of the boot sector, then ones. They fill three
    // bytes in FAT12 and four in FAT16.
    fat[0] = 0xF8, fat[1] = 0xFF, fat[2] = 0xFF;
    if (fat16) fat[3] = 0xFF;
  }
  return img;
}

// The harness's own reading of the volume.
class Check {
 public:
  Check(const std::string& img, const Geometry& g) : img_(img), g_(g) {}

  // Returns full path to content, with "/" standing for a directory; written files hold only bytes
  // from 'a' upwards, so no file looks like one. The copies are compared first because Next reads
  // only the first. Directory must claim the chains before the last loop can tell which allocated
  // clusters belong to nothing.
  std::map<std::string, std::string> Walk() {
    uint64_t fat_bytes = uint64_t{g_.fat_sectors} * kSector;
    if (img_.compare(kSector, fat_bytes, img_, kSector + fat_bytes,
                     fat_bytes) != 0)
      Broken("the FAT copies differ", "");
    owner_.assign(g_.clusters + 2, false);
    found_.clear();
    Directory(0, 0, "");
    for (uint32_t c = 2; c < g_.clusters + 2; ++c)
      if (Next(c) != 0 && !owner_[c])
        Broken("a cluster allocated outside every chain", std::to_string(c));
    return found_;
  }

 private:
  // FAT12 packs two entries into three bytes. Cluster 4 takes the low 12 bits of the pair at byte
  // 6, cluster 5 the high 12 bits of the pair at byte 7.
  uint32_t Next(uint32_t c) const {
    const uint8_t* fat =
        reinterpret_cast<const uint8_t*>(img_.data()) + kSector;
    if (g_.bits == 16) return fat[2 * c] | fat[2 * c + 1] << 8;
    uint32_t pair = fat[c + c / 2] | fat[c + c / 2 + 1] << 8;
    return (c & 1) ? pair >> 4 : pair & 0xFFF;
  }
  // The bad-cluster mark, one below these values, is no end: Chain then rejects it as outside the
  // volume.
  bool End(uint32_t v) const { return v >= (g_.bits == 16 ? 0xFFF8 : 0xFF8); }
  // Cluster 2 is the first data cluster: on the FAT12 volume it lies in sector 4, at byte 2048.
  uint64_t Offset(uint32_t c) const {
    return uint64_t{1 + 2 * g_.fat_sectors + 1 + (c - 2)} * kSector;
  }
  // The chain from first, every cluster claimed for `who`.
  std::vector<uint32_t> Chain(uint32_t first, const std::string& who) {
    std::vector<uint32_t> chain;
    // A first cluster of 0 gives an empty chain, as an empty file has. The owner test also stops a
    // chain that loops back on itself.
    for (uint32_t c = first; c != 0;) {
      if (c < 2 || c >= g_.clusters + 2)
        Broken("a chain leaves the volume", who);
      if (owner_[c]) Broken("a cluster in two chains", who);
      owner_[c] = true;
      chain.push_back(c);
      uint32_t next = Next(c);
      if (next == 0) Broken("a chain runs into a free cluster", who);
      c = End(next) ? 0 : next;
    }
    return chain;
  }
  // A first cluster of 0 means the root, which has a fixed area and no chain. The same 0 is passed
  // on as parent, which is what ".." holds in a directory directly below the root.
  void Directory(uint32_t first, uint32_t parent, const std::string& path) {
    std::vector<uint64_t> slots;
    if (first == 0) {
      for (uint32_t i = 0; i < kRootEntries; ++i)
        slots.push_back(uint64_t{1 + 2 * g_.fat_sectors} * kSector + 32 * i);
    } else {
      for (uint32_t c : Chain(first, path))
        for (uint32_t i = 0; i < kSector / 32; ++i)
          slots.push_back(Offset(c) + 32 * i);
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      const uint8_t* d =
          reinterpret_cast<const uint8_t*>(img_.data()) + slots[i];
      // A zero first byte ends the directory; the slots after it are unused.
      if (d[0] == 0) break;
      // Skips deleted entries, long-name parts and volume labels.
      if (d[0] == 0xE5 || (d[11] & 0x3F) == 0x0F || (d[11] & 0x08)) continue;
      std::string base(reinterpret_cast<const char*>(d), 8);
      std::string ext(reinterpret_cast<const char*>(d) + 8, 3);
      while (!base.empty() && base.back() == ' ') base.pop_back();
      while (!ext.empty() && ext.back() == ' ') ext.pop_back();
      std::string name = ext.empty() ? base : base + "." + ext;
      uint32_t start = d[26] | d[27] << 8;
      // The top byte is widened first, since shifting it as an int could reach the sign bit.
      uint32_t size = d[28] | d[29] << 8 | d[30] << 16 | uint32_t{d[31]} << 24;
      if (first != 0 && i < 2) {
        if (name != (i == 0 ? "." : "..") || !(d[11] & 0x10) ||
            start != (i == 0 ? first : parent))
          Broken("a wrong \".\" or \"..\"", path);
        // Following "." or ".." as ordinary directories would claim their clusters again.
        continue;
      }
      for (char ch : name)
        if (ch >= 'a' && ch <= 'z') Broken("a lower-case name", name);
      std::string full = path.empty() ? name : path + "\\" + name;
      if (found_.count(full)) Broken("a name twice in a directory", full);
      if (d[11] & 0x10) {
        // Without this test a start of 0 would read the root again and recurse without end.
        if (start < 2) Broken("a directory without a cluster", full);
        found_[full] = "/";
        Directory(start, first, full);
        continue;
      }
      std::vector<uint32_t> chain = Chain(start, full);
      // Rounds up: 513 bytes need two clusters, 0 bytes none, so an empty file must not hold a
      // cluster.
      if (chain.size() != (size + kSector - 1) / kSector)
        Broken("a chain not as long as its file", full);
      std::string content;
      for (uint32_t c : chain) content += img_.substr(Offset(c), kSector);
      // Cuts off the unused tail of the last cluster.
      found_[full] = content.substr(0, size);
    }
  }

  const std::string& img_;
  Geometry g_;
  std::vector<bool> owner_;
  std::map<std::string, std::string> found_;
};

// What a fresh reader of the bytes finds.
void ReadBack(hd::Medium& m, const hd::MediumPath& dir, const std::string& at,
              std::map<std::string, std::string>* out) {
  std::vector<hd::DirEntry> entries;
  if (m.List(dir, &entries)) Broken("the reader cannot list", at);
  for (const hd::DirEntry& e : entries) {
    // The model has no entries for these, and following them would recurse in circles.
    if (e.name == "." || e.name == "..") continue;
    hd::MediumPath path = dir;
    path.push_back(e.name);
    std::string full = at.empty() ? e.name : at + "\\" + e.name;
    if (e.status.directory) {
      (*out)[full] = "/";
      ReadBack(m, path, full, out);
      continue;
    }
    std::unique_ptr<hd::File> f;
    if (m.OpenRead(path, &f)) Broken("the reader cannot open", full);
    std::string content;
    char buffer[4096];
    int64_t got;
    while ((got = f->Read(buffer, sizeof buffer)) > 0)
      content.append(buffer, static_cast<size_t>(got));
    if (got < 0) Broken("the reader cannot read", full);
    (*out)[full] = content;
  }
}

// X, Y and Z are also in kNames, so steps can make these directories, or put files where a
// directory is wanted.
const char* const kDirs[] = {"", "X", "X\\Y", "Z"};
// "b" tests upper-casing. LONGNAME1 is too long for an 8.3 entry, so a step that took it would
// fail the comparison with the model.
const char* const kNames[] = {"A.TXT", "b", "C.DAT",         "X",
                              "Y",     "Z", "LONGNAME1.TXT", "E.1"};

hd::MediumPath Path(const std::string& dos) {
  hd::MediumPath parts;
  hd::ApplyComponents(dos, &parts);
  return parts;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// The low bit of the first byte picks FAT16 or FAT12; the rest is read as steps of an operation
// and two path bytes, and some operations take one byte more. The model changes only when a step
// reports success, so a refused step must leave names and contents as they were.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Geometry g;
  // Kept here as well as in the medium, so that the raw bytes can be read after each step.
  std::shared_ptr<hd::ByteSource> source =
      hd::MemorySource(Blank(data[0] & 1, &g));
  std::string err;
  std::unique_ptr<hd::Medium> m = hd::FatMedium::Open(
      hd::FatImage::Open(source, "fuzz.img", &err), "fuzz.img", &err);
  if (!m) Broken("the blank volume does not open", err);
  std::map<std::string, std::string> model;
  size_t at = 1;
  // Gives 0 once the input runs out, so a last step cut short still runs.
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  for (int step = 0; step < 64 && at < size; ++step) {
    uint8_t op = next() % 8;
    uint8_t a = next(), b = next();
    // The low two bits pick the directory, the next three the name: a = 9 gives X\C.DAT.
    std::string dir = kDirs[a % 4], other_dir = kDirs[b % 4];
    std::string path = (dir.empty() ? "" : dir + "\\") + kNames[(a >> 2) % 8];
    std::string other =
        (other_dir.empty() ? "" : other_dir + "\\") + kNames[(b >> 2) % 8];
    // The volume stores upper-case names, so the model is keyed by them.
    std::string key = Upper(path), other_key = Upper(other);
    std::unique_ptr<hd::File> f;
    switch (op) {
      case 0:
        if (!m->MakeDirectory(Path(path))) model[key] = "/";
        break;
      case 1:
      case 2: {
        bool append = op == 2;
        host::Error rc = append ? m->OpenReadWrite(Path(path), &f)
                                : m->Create(Path(path), false, &f);
        // An error converts to true: the step was refused and the model stays as it is.
        if (rc) break;
        std::string& held = model[key];
        // Create without exclusive empties an existing file; an append keeps what it held.
        if (!append) held.clear();
        if (append && !f->Seek(f->Size())) Broken("a seek failed", path);
        size_t length = size_t{next()} * 41;
        for (int piece = 0; piece < 3; ++piece) {
          // Three uneven pieces, so that writes start and end inside sectors: a length of 10455
          // gives 3485, 3486 and 3487 bytes, and 0 still gives 0, 1 and 2.
          std::string bytes(length / 3 + piece, static_cast<char>('a' + step));
          int64_t put = f->Write(bytes.data(), bytes.size());
          if (put < 0) break;
          // A write may be short, as when the volume is full; only the bytes reported as written
          // enter the model.
          held += bytes.substr(0, static_cast<size_t>(put));
          if (static_cast<size_t>(put) < bytes.size()) break;
        }
        if (f->SetModTime(1609502400)) Broken("a date was refused", path);
        break;
      }
      case 3:
        if (!m->Remove(Path(path))) model.erase(key);
        break;
      case 4:
      case 5: {
        bool replace = op == 5;
        host::Error rc = replace ? m->Replace(Path(path), Path(other))
                                 : m->Rename(Path(path), Path(other));
        // A rename onto itself changes nothing, and the move below is skipped for it.
        if (rc || key == other_key) break;
        // A renamed directory takes what is under it along.
        std::map<std::string, std::string> moved;
        // Moved entries are gathered apart, so the loop cannot meet them under their new names.
        // The backslash in the prefix limits the match to what lies below key: X to Z turns
        // X\A.TXT into Z\A.TXT.
        for (auto it = model.begin(); it != model.end();) {
          if (it->first == key || it->first.rfind(key + "\\", 0) == 0) {
            moved[other_key + it->first.substr(key.size())] = it->second;
            it = model.erase(it);
          } else {
            ++it;
          }
        }
        // Overwrites the entry of a file that the replace displaced.
        for (auto& [k, v] : moved) model[k] = v;
        break;
      }
      case 6:
        // The mask leaves out the volume-label and directory bits, which would make Check skip the
        // entry or take a file for a directory. A refusal counts as a failure only when the path
        // exists.
        if (m->SetAttributes(Path(path), next() & 0x27) && model.count(key))
          Broken("attributes refused", path);
        break;
      case 7:
        if (!m->RemoveDirectory(Path(path))) model.erase(key);
        break;
    }
    // Closes the file first, so that anything its closing writes is in the bytes checked.
    f.reset();
    std::string bytes(source->Size(), '\0');
    if (!source->ReadAt(0, bytes.data(), bytes.size())) Broken("no bytes", "");
    Check check(bytes, g);
    if (check.Walk() != model) Broken("the volume is not what was made", path);
    // Opened on a copy of the bytes, so nothing the writing medium holds in memory can hide a
    // difference.
    std::unique_ptr<hd::FatImage> fresh =
        hd::FatImage::Open(hd::MemorySource(bytes), "fuzz.img", &err);
    if (!fresh) Broken("the volume no longer opens", err);
    hd::ImageMedium reader(std::move(fresh));
    std::map<std::string, std::string> read;
    ReadBack(reader, {}, "", &read);
    if (read != model) Broken("the reader does not read what was made", path);
  }
  return 0;
}
