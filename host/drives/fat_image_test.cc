// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the FAT image reader against images built with mkfs.fat and mtools.
#include "host/drives/fat_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "host/drives/drive_test_util.h"

namespace host::drives {
namespace {

using test_util::Pattern;
using test_util::Quote;
using test_util::Shell;
using test_util::TempDir;
using test_util::WriteFile;

// Dates with even seconds, one in summer time and one in winter time of the
// zone the tests run in.
constexpr int64_t kSummer = 1625408430;  // 2021-07-04 14:20:30 UTC
// In the zone set below this is 07:00:00 local time (five hours behind UTC), while kSummer is
// 10:20:30 (four hours behind). A reader that took the stored times as UTC, or used one fixed
// offset, would get at least one of the two wrong.
constexpr int64_t kWinter = 1609502400;  // 2021-01-01 12:00:00 UTC

// Runs the test in a zone with daylight saving, so that a conversion that
// ignores local time shows.
class FatImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
    // variable is changed.
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    // The rule is spelled out in POSIX form, so the test needs no zone database on the host. The C
    // library takes it up at tzset.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    ASSERT_FALSE(dir_.path().empty());
  }
  // An unset TZ and an empty one mean different zones to the C library, so had_tz_ decides between
  // restoring the old value and removing the variable.
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // The spaces at both ends let the result stand directly between a command name and its
  // arguments.
  std::string Mtools(const std::string& image) const {
    return " -i " + Quote(image) + " ";
  }

  TempDir dir_;
  std::string saved_tz_;
  bool had_tz_ = false;
};

// A failure to open is recorded with the reason, but null is still returned: the fatal ASSERT
// macros work only in functions returning void.
std::unique_ptr<FatImage> OpenImage(const std::string& path) {
  std::string err;
  std::unique_ptr<FatImage> image =
      FatImage::Open(OpenHostSource(path, &err), path, &err);
  EXPECT_TRUE(image) << err;
  return image;
}

// The name must match exactly, case included. The result points into the given list, so it is
// valid only as long as that list is; null when the name is absent.
const FatEntry* Find(const std::vector<FatEntry>& entries,
                     const std::string& name) {
  for (const FatEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Free bytes as mdir reports them ("1 456 128 bytes free").
int64_t MdirFreeBytes(const std::string& image, const TempDir& dir) {
  std::string out = dir / "mdir.out";
  // system returns only an exit status, so the listing goes through a file in the test's
  // directory.
  if (system(("mdir -i " + Quote(image) + " ::/ > " + Quote(out)).c_str()) != 0)
    return -1;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("bytes free");
    if (at == std::string::npos) continue;
    std::string digits;
    // mdir groups digits with spaces, so the digits before the words are collected one by one: "1
    // 456 128 bytes free" gives 1456128.
    for (char c : line.substr(0, at))
      if (c >= '0' && c <= '9') digits += c;
    return std::stoll(digits);
  }
  // A negative result cannot equal a real free count, so a failed or changed mdir makes the
  // caller's comparison fail.
  return -1;
}

// Sets one FAT entry in every copy of the FAT.
void SetFat(const std::string& path, const FatGeometry& g, uint32_t fats,
            uint32_t fat_bytes, uint32_t cluster, uint16_t value) {
  // The copies lie back to back, fat_bytes apart. Changing them together keeps them equal, so a
  // test does not depend on which copy is read.
  for (uint32_t copy = 0; copy < fats; ++copy) {
    uint64_t base = g.fat_offset + uint64_t{copy} * fat_bytes;
    if (g.fat_bits == 16) {
      std::string bytes = {static_cast<char>(value & 0xFF),
                           static_cast<char>(value >> 8)};
      test_util::PatchFile(path, base + 2 * cluster, bytes);
      continue;
    }
    // A FAT12 entry takes a byte and a half, so two neighbours share a byte: cluster 4 starts at
    // byte 6 and cluster 5 at byte 7 (5 + 5 / 2).
    uint64_t at = base + cluster + cluster / 2;
    std::string old = test_util::ReadHostFile(path).substr(at, 2);
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended, which would set the
    // high bits of the pair.
    uint16_t pair = static_cast<uint8_t>(old[0]) | static_cast<uint8_t>(old[1])
                                                       << 8;
    // An odd cluster owns the upper 12 bits of the pair, an even one the lower 12, and the
    // remaining four bits belong to a neighbour and must survive. Storing 0x123 over 0xABCD gives
    // 0x123D for an odd cluster and 0xA123 for an even one. The mask also turns the end mark
    // 0xFFFF into FAT12's 0xFFF.
    if (cluster & 1)
      pair = static_cast<uint16_t>((pair & 0x000F) | (value & 0xFFF) << 4);
    else
      pair = static_cast<uint16_t>((pair & 0xF000) | (value & 0xFFF));
    test_util::PatchFile(
        path, at,
        {static_cast<char>(pair & 0xFF), static_cast<char>(pair >> 8)});
  }
}

// Byte offset of the root-directory slot holding an 11-character raw name.
uint64_t RootSlot(const std::string& path, const FatGeometry& g,
                  const std::string& raw) {
  std::string bytes = test_util::ReadHostFile(path);
  for (uint32_t i = 0; i < g.root_entries; ++i) {
    uint64_t at = g.root_offset + 32 * i;
    // The raw name is the stored form: eight characters of name and three of extension, padded
    // with spaces and without a dot, as in "BIG     DAT".
    if (bytes.compare(at, 11, raw) == 0) return at;
  }
  ADD_FAILURE() << "no slot " << raw;
  return 0;
}

// Builds the bytes low one first, as FAT stores them, whatever the byte order of the host. Zero
// bytes are kept, since the string is made from a list and not from C text.
std::string Le16(uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// The low half comes first: 900000 is 0x000DBBA0 and becomes A0 BB 0D 00.
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

TEST_F(FatImageTest, ReadsWhatMtoolsWrote) {
  struct Case {
    const char* make;  // IMG stands for the image path
    int bits;
    const char* label;
  } cases[] = {
      {"mkfs.fat -C IMG 1440 -n DISK1", 12, "DISK1"},
      {"mformat -C -f 720 -v DISK2 -i IMG ::", 12, "DISK2"},
      {"mformat -C -f 160 -v SMALL -i IMG ::", 12, "SMALL"},
      {"mformat -C -f 2880 -v HUGE -i IMG ::", 12, "HUGE"},
      {"mformat -C -f 180 -v F180 -i IMG ::", 12, "F180"},
      {"mformat -C -f 320 -v F320 -i IMG ::", 12, "F320"},
      {"mformat -C -f 360 -v F360 -i IMG ::", 12, "F360"},
      {"mformat -C -f 1200 -v F1200 -i IMG ::", 12, "F1200"},
      // The distribution format: 21 sectors a track, 2 KiB clusters.
      {"mkfs.fat -C -g 2/21 -s 4 -r 16 -f 2 -n DMF IMG 1680", 12, "DMF"},
      {"mkfs.fat -F 16 -s 1 -C IMG 4096 -n BIGDISK", 16, "BIGDISK"},
  };
  // Larger than 64 KiB, so that even the bigger chunk size used below cannot cover the file in one
  // read.
  const std::string big = Pattern(70000, 1);
  const std::string readme = Pattern(1000, 2);
  const std::string inner = Pattern(5000, 3);
  std::string src = dir_ / "src";
  ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
  WriteFile(src + "/README.TXT", readme, kSummer);
  WriteFile(src + "/NOEXT", "", kWinter);
  // Adding an even number of seconds keeps the time on FAT's two-second step, and the different
  // times show up an entry that received another one's.
  WriteFile(src + "/BIG.DAT", big, kSummer + 2);
  WriteFile(src + "/lower.txt", "x", kWinter + 4);
  WriteFile(src + "/Long File Name.txt", "long", kWinter);
  WriteFile(src + "/INNER.BIN", inner, kSummer);
  // Copied in and then deleted, to leave a deleted slot that the listing has to skip and clusters
  // that must count as free again.
  WriteFile(src + "/GONE.TXT", "gone", kSummer);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    std::string img = dir_ / "disk.img";
    unlink(img.c_str());
    std::string make =
        std::regex_replace(c.make, std::regex("IMG"), Quote(img));
    ASSERT_TRUE(Shell(make));
    // The files are copied with -m, which keeps their modification times; otherwise the entries
    // would carry the time of the copy and the mtime checks would fail.
    std::string m = Mtools(img);
    // One file at a time, so the directory order is known.
    for (const char* name :
         {"README.TXT", "NOEXT", "BIG.DAT", "lower.txt", "Long File Name.txt"})
      ASSERT_TRUE(Shell("mcopy -m" + m + Quote(src + "/" + name) + " ::/"));
    ASSERT_TRUE(Shell("mmd" + m + "::/SUB"));
    ASSERT_TRUE(Shell("mcopy -m" + m + Quote(src + "/INNER.BIN") + " ::/SUB/"));
    ASSERT_TRUE(Shell("mcopy -m" + m + Quote(src + "/GONE.TXT") + " ::/"));
    ASSERT_TRUE(Shell("mdel" + m + "::/GONE.TXT"));
    // The attributes are compared exactly below, so the archive bit is set or cleared outright
    // here and does not depend on what mcopy gives a new file.
    ASSERT_TRUE(Shell("mattrib" + m + "-a ::/README.TXT"));
    ASSERT_TRUE(Shell("mattrib" + m + "-a +r ::/NOEXT"));
    ASSERT_TRUE(Shell("mattrib" + m + "-a +h +s ::/BIG.DAT"));
    ASSERT_TRUE(Shell("mattrib" + m + "+a ::/lower.txt"));

    std::unique_ptr<FatImage> image = OpenImage(img);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->geometry().fat_bits, c.bits);
    std::string label;
    ASSERT_TRUE(image->Label(&label));
    EXPECT_EQ(label, c.label);
    // Widened to 64 bits first, so the products formed from it are 64-bit as well.
    uint64_t cluster_bytes = uint64_t{image->geometry().bytes_per_sector} *
                             image->geometry().sectors_per_cluster;
    // mdir reads the same image on its own, which makes it an independent check of the FAT
    // decoding and of the cluster count.
    EXPECT_EQ(int64_t(image->FreeClusters() * cluster_bytes),
              MdirFreeBytes(img, dir_));

    const std::vector<FatEntry>* root;
    ASSERT_EQ(image->List(nullptr, &root), host::Error::kNone);
    std::vector<std::string> names;
    for (const FatEntry& e : *root) names.push_back(e.name);
    // The order is that of creation. The lower-case and long names appear in their short forms,
    // and neither the deleted file nor the volume label is listed.
    EXPECT_EQ(names,
              (std::vector<std::string>{"README.TXT", "NOEXT", "BIG.DAT",
                                        "LOWER.TXT", "LONGFI~1.TXT", "SUB"}));
    struct Expect {
      const char* name;
      uint8_t attributes;
      const std::string* content;
      int64_t mtime;
    } expects[] = {
        {"README.TXT", 0x00, &readme, kSummer},
        {"NOEXT", kReadOnly, nullptr, kWinter},
        {"BIG.DAT", kHidden | kSystem, &big, kSummer + 2},
        {"LOWER.TXT", kArchive, nullptr, kWinter + 4},
    };
    for (const Expect& e : expects) {
      SCOPED_TRACE(e.name);
      const FatEntry* entry = Find(*root, e.name);
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->attributes, e.attributes);
      EXPECT_EQ(entry->mtime, e.mtime);
      // A null content stands for the two tiny files: "x" for LOWER.TXT and nothing for NOEXT. The
      // std::string makes this a comparison of text, not of pointers.
      std::string want = e.content                            ? *e.content
                         : e.name == std::string("LOWER.TXT") ? "x"
                                                              : "";
      EXPECT_EQ(entry->size, want.size());
      // 777 is no divisor or multiple of a sector, so those reads begin and end at shifting places
      // inside clusters. A new File per chunk size starts again at the beginning.
      for (size_t chunk : {size_t{65536}, size_t{777}}) {
        std::unique_ptr<File> file = image->Open(*entry);
        ASSERT_TRUE(file);
        std::string got;
        ASSERT_TRUE(test_util::ReadToEnd(file.get(), &got, chunk));
        // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 bytes of pattern.
        EXPECT_TRUE(got == want) << "chunk " << chunk;
      }
    }

    // Reads from arbitrary offsets, across cluster boundaries and past the end.
    std::unique_ptr<File> file = image->Open(*Find(*root, "BIG.DAT"));
    // The list takes in the last byte of a sector and of a cluster, a read cut to 10 bytes by the
    // end of the file (69990), the exact end and a place far beyond it. Seeking to the last two
    // succeeds and the read returns 0, not an error.
    for (uint64_t offset :
         {uint64_t{0}, uint64_t{511}, cluster_bytes - 1, cluster_bytes * 3 + 5,
          uint64_t{69990}, uint64_t{70000}, uint64_t{90000}}) {
      SCOPED_TRACE(offset);
      ASSERT_TRUE(file->Seek(static_cast<int64_t>(offset)));
      char buffer[2000];
      int64_t got = file->Read(buffer, sizeof buffer);
      // substr throws for a start beyond the end of the string, hence the test of the offset
      // first.
      std::string want =
          offset < big.size() ? big.substr(offset, sizeof buffer) : "";
      ASSERT_EQ(got, int64_t(want.size()));
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), want);
    }

    const FatEntry* sub = Find(*root, "SUB");
    ASSERT_TRUE(sub && sub->directory());
    const std::vector<FatEntry>* children;
    ASSERT_EQ(image->List(sub, &children), host::Error::kNone);
    // The dot entries are part of a listing. For a directory directly under the root, FAT stores
    // cluster 0 in "..", and it must still be reported as a directory.
    ASSERT_EQ(children->size(), 3u);
    EXPECT_EQ((*children)[0].name, ".");
    EXPECT_EQ((*children)[1].name, "..");
    EXPECT_TRUE((*children)[1].directory());
    EXPECT_EQ((*children)[2].name, "INNER.BIN");
    std::unique_ptr<File> in = image->Open((*children)[2]);
    std::string got;
    ASSERT_TRUE(test_util::ReadToEnd(in.get(), &got));
    EXPECT_TRUE(got == inner);
    EXPECT_EQ(in->Write("x", 1), -1);
  }
}

TEST_F(FatImageTest, LabelFromRootEntryElseBootSector) {
  std::string img = dir_ / "label.img";
  struct Case {
    const char* make;
    bool drop_root_entry;  // delete the root volume entry, leaving the boot
                           // field
    const char* label;
  } cases[] = {
      {"mkfs.fat -C IMG 1440 -n ROOTLBL", false, "ROOTLBL"},
      {"mkfs.fat -C IMG 1440 -n BOOTLBL", true, "BOOTLBL"},
      {"mformat -C -f 1440 -i IMG ::", false, ""},  // boot field says NO NAME
      {"mkfs.fat -C IMG 1440", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    unlink(img.c_str());
    ASSERT_TRUE(
        Shell(std::regex_replace(c.make, std::regex("IMG"), Quote(img))));
    if (c.drop_root_entry) {
      std::unique_ptr<FatImage> image = OpenImage(img);
      ASSERT_TRUE(image);
      uint64_t slot = RootSlot(img, image->geometry(), "BOOTLBL    ");
      // 0xE5 as the first byte of a slot marks it deleted. The rest of the slot stays as it was,
      // so the reader must go by this byte alone.
      test_util::PatchFile(img, slot, "\xE5");
    }
    // Opened afresh after the patch, since a FatImage keeps the FAT and the directories it has
    // read.
    std::unique_ptr<FatImage> image = OpenImage(img);
    ASSERT_TRUE(image);
    // Starts with a value no case expects, so that a Label call that leaves the string alone for
    // an unlabelled volume is noticed.
    std::string label = "unset";
    ASSERT_TRUE(image->Label(&label));
    EXPECT_EQ(label, c.label);
  }
}

TEST_F(FatImageTest, DamagedImagesFailWithoutHanging) {
  enum Damage {
    kLoop,
    kOutOfRange,
    kEndsEarly,
    kSizeBeyondChain,
    kNoCluster,
    kTruncated,
    kDirectoryLoop,
    kDirectoryOutOfRange
  };
  struct Case {
    const char* name;
    Damage damage;
  } cases[] = {
      {"chain loops", kLoop},
      {"cluster leaves the volume", kOutOfRange},
      {"chain ends before the size", kEndsEarly},
      {"size beyond the chain", kSizeBeyondChain},
      {"size without a cluster", kNoCluster},
      {"image cut short", kTruncated},
      {"directory chain loops", kDirectoryLoop},
      {"directory cluster out of range", kDirectoryOutOfRange},
  };
  // One FAT12 and one FAT16 volume, so that the damage is met in both entry widths.
  const char* formats[] = {"mkfs.fat -C IMG 1440",
                           "mkfs.fat -F 16 -s 1 -C IMG 4096"};
  std::string src = dir_ / "BIG.DAT";
  // In 512-byte clusters this is a chain of 18. The cases below count on it being laid out
  // consecutively, as it is for the first file copied to an empty image, so that the start plus 1
  // and plus 2 are its next links.
  WriteFile(src, Pattern(9000, 4));
  for (const char* format : formats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.name);
      std::string img = dir_ / "bad.img";
      unlink(img.c_str());
      ASSERT_TRUE(
          Shell(std::regex_replace(format, std::regex("IMG"), Quote(img))));
      ASSERT_TRUE(Shell("mcopy" + Mtools(img) + Quote(src) + " ::/"));
      ASSERT_TRUE(Shell("mmd" + Mtools(img) + "::/SUB"));
      FatGeometry g;
      uint32_t file_cluster, sub_cluster;
      {
        // Opened in a scope of its own: this reader and its cached FAT are gone before the image
        // is patched, and only copied values are kept.
        std::unique_ptr<FatImage> image = OpenImage(img);
        ASSERT_TRUE(image);
        g = image->geometry();
        const std::vector<FatEntry>* root;
        ASSERT_EQ(image->List(nullptr, &root), host::Error::kNone);
        file_cluster = Find(*root, "BIG.DAT")->start;
        sub_cluster = Find(*root, "SUB")->start;
      }
      std::string boot = test_util::ReadHostFile(img).substr(0, 512);
      uint32_t fats = static_cast<uint8_t>(boot[0x10]);
      // The FAT size at 0x16 is counted in sectors: 9 sectors of 512 bytes give 4608 bytes a copy
      // on a 1440 KiB disk.
      uint32_t fat_bytes = (static_cast<uint8_t>(boot[0x16]) |
                            static_cast<uint8_t>(boot[0x17]) << 8) *
                           g.bytes_per_sector;
      uint64_t slot = RootSlot(img, g, "BIG     DAT");
      switch (c.damage) {
        case kLoop:
          // The third cluster points back to the first, so a reader that followed links without a
          // limit would go round forever.
          SetFat(img, g, fats, fat_bytes, file_cluster + 2, file_cluster);
          break;
        case kOutOfRange:
          // The last valid number is cluster_count + 1, so this one is just outside, yet well
          // below the values that mark the end of a chain.
          SetFat(img, g, fats, fat_bytes, file_cluster + 1,
                 uint16_t(g.cluster_count + 5));
          break;
        case kEndsEarly:
          // The chain now has two clusters, far too few for the 9000 bytes the entry still claims.
          SetFat(img, g, fats, fat_bytes, file_cluster + 1, 0xFFFF);
          break;
        case kSizeBeyondChain:
          // Offset 28 of a slot holds the four-byte file size; the chain itself stays intact.
          test_util::PatchFile(img, slot + 28, Le32(900000));
          break;
        case kNoCluster:
          // Offset 26 holds the first cluster. With 0 there, the entry claims 9000 bytes but owns
          // no data.
          test_util::PatchFile(img, slot + 26, Le16(0));
          break;
        case kTruncated:
          // The cut leaves the boot sector, FATs and root directory whole and keeps 1024 bytes of
          // data, so opening and listing still work and the file runs out of image partway.
          ASSERT_EQ(
              truncate(img.c_str(), static_cast<off_t>(g.data_offset + 1024)),
              0);
          break;
        case kDirectoryLoop:
          SetFat(img, g, fats, fat_bytes, sub_cluster, uint16_t(sub_cluster));
          break;
        case kDirectoryOutOfRange:
          test_util::PatchFile(img, RootSlot(img, g, "SUB        ") + 26,
                               Le16(0xFFF0));
          break;
      }
      std::unique_ptr<FatImage> image = OpenImage(img);
      // Damage to one chain must not cost the whole volume: it still opens and its root is still
      // listed.
      ASSERT_TRUE(image);
      const std::vector<FatEntry>* root;
      ASSERT_EQ(image->List(nullptr, &root), host::Error::kNone);
      const FatEntry* file = Find(*root, "BIG.DAT");
      const FatEntry* sub = Find(*root, "SUB");
      ASSERT_TRUE(file && sub);
      const std::vector<FatEntry>* children;
      if (c.damage == kDirectoryLoop || c.damage == kDirectoryOutOfRange) {
        EXPECT_EQ(image->List(sub, &children), host::Error::kIo);
        continue;
      }
      // File damage, unlike directory damage, shows when the content is read: Open still returns a
      // File here, and reading it to the end fails.
      std::unique_ptr<File> in = image->Open(*file);
      ASSERT_TRUE(in);
      std::string content;
      EXPECT_FALSE(test_util::ReadToEnd(in.get(), &content));
    }
  }
}

// Entries listed together convert their local times hour by hour; every
// time, those in and beside an hour in which the zone's offset changes
// included, is an instant at which the zone shows that time.
TEST_F(FatImageTest, EntryTimesAroundChangesOfTheZone) {
  // Summer time from the second Sunday of March at 02:30 to the first Sunday
  // of November at 02:30: the changes fall inside an hour.
  setenv("TZ", "AAA5BBB,M3.2.0/2:30,M11.1.0/2:30", 1);
  tzset();
  // In 2021 these clocks jump from 02:30 to 03:30 on 14 March, so 02:10 and 03:40 exist but 02:45
  // and 03:00 do not. On 7 November they fall back from 02:30 to 01:30, so 01:45 and 02:15 occur
  // twice. The two July times share an hour without a change.
  const struct {
    int month, day, hour, minute, second;
    bool skipped;  // in the hour the clocks skip: any instant near it
  } stamps[] = {
      {3, 14, 1, 59, 58, false}, {3, 14, 2, 10, 0, false},
      {3, 14, 2, 45, 0, true},   {3, 14, 3, 0, 0, true},
      {3, 14, 3, 40, 10, false}, {11, 7, 1, 10, 0, false},
      {11, 7, 1, 45, 0, false},  {11, 7, 2, 15, 0, false},
      {11, 7, 2, 50, 0, false},  {11, 7, 2, 0, 0, false},
      {11, 7, 2, 59, 58, false}, {7, 4, 23, 59, 58, false},
      {7, 4, 23, 0, 2, false},
  };
  std::string img = dir_ / "times.img";
  ASSERT_TRUE(Shell("mkfs.fat -C " + Quote(img) + " 1440"));
  std::string one = dir_ / "ONE";
  WriteFile(one, "1");
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(stamps); ++i) {
    names.push_back("T" + std::to_string(i));
    ASSERT_TRUE(Shell("mcopy" + Mtools(img) + Quote(one) + " ::/" + names[i]));
  }
  FatGeometry g = OpenImage(img)->geometry();
  for (size_t i = 0; i < std::size(stamps); ++i) {
    const auto& t = stamps[i];
    // Pads the name to the 11 characters of a raw slot name; these files have no extension.
    std::string raw = names[i] + std::string(11 - names[i].size(), ' ');
    // Offset 22 holds the time and 24 the date. 01:59:58 on 14 March 2021 packs to 1 << 11 | 59 <<
    // 5 | 29 = 0x0F7D and 41 << 9 | 3 << 5 | 14 = 0x526E.
    test_util::PatchFile(img, RootSlot(img, g, raw) + 22,
                         Le16(static_cast<uint16_t>(
                             t.hour << 11 | t.minute << 5 | t.second / 2)) +
                             Le16(static_cast<uint16_t>((2021 - 1980) << 9 |
                                                        t.month << 5 | t.day)));
  }
  std::unique_ptr<FatImage> image = OpenImage(img);
  ASSERT_TRUE(image);
  const std::vector<FatEntry>* root;
  ASSERT_EQ(image->List(nullptr, &root), host::Error::kNone);
  for (size_t i = 0; i < std::size(stamps); ++i) {
    const auto& t = stamps[i];
    SCOPED_TRACE(names[i]);
    const FatEntry* entry = Find(*root, names[i]);
    ASSERT_TRUE(entry);
    time_t at = static_cast<time_t>(entry->mtime);
    struct tm shown;
    // The instant is turned back into local time and the clock reading compared, so either instant
    // of a repeated time is accepted.
    ASSERT_TRUE(localtime_r(&at, &shown));
    if (t.skipped) {
      // A skipped time has no exact instant. 02:45 may come out as 01:45 or 03:45 depending on the
      // offset applied, hence a tolerance of 60 minutes.
      int wall = t.hour * 60 + t.minute,
          got = shown.tm_hour * 60 + shown.tm_min;
      EXPECT_LE(std::abs(got - wall), 60);
      continue;
    }
    // tm_mon counts months from 0.
    EXPECT_EQ((std::vector<int>{shown.tm_mon + 1, shown.tm_mday, shown.tm_hour,
                                shown.tm_min, shown.tm_sec}),
              (std::vector<int>{t.month, t.day, t.hour, t.minute, t.second}));
  }
}

TEST_F(FatImageTest, RefusesWhatIsNoFatVolume) {
  // Each case spoils one place in a freshly made, valid image, so the refusal has to come from
  // that. A total of 20 sectors is not zero but is less than the 33 that the boot sector, two FATs
  // and root directory of this format take.
  struct Case {
    const char* name;
    uint64_t offset;
    std::string bytes;
  } cases[] = {
      {"zeroed boot sector", 0, std::string(512, '\0')},
      {"bytes per sector 0", 0x0B, Le16(0)},
      {"sectors per cluster 3", 0x0D, "\x03"},
      {"no FAT size (FAT32)", 0x16, Le16(0)},
      {"no root entries", 0x11, Le16(0)},
      {"total smaller than the metadata", 0x13, Le16(20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = dir_ / "bad.img";
    unlink(img.c_str());
    ASSERT_TRUE(Shell("mkfs.fat -C " + Quote(img) + " 1440"));
    test_util::PatchFile(img, c.offset, c.bytes);
    std::string err;
    EXPECT_FALSE(FatImage::Open(OpenHostSource(img, &err), img, &err));
    // The message must name the image, so that a user with several drives can tell which one
    // failed.
    EXPECT_NE(err.find("bad.img"), std::string::npos) << err;
  }
  std::string text = dir_ / "text.img";
  // Covers a file that is long enough for a boot sector but holds plain text throughout.
  WriteFile(text, std::string(4096, 'a'));
  std::string err;
  EXPECT_FALSE(FatImage::Open(OpenHostSource(text, &err), text, &err));
  EXPECT_FALSE(
      FatImage::Open(OpenHostSource(dir_ / "missing.img", &err), "", &err));
}

TEST_F(FatImageTest, ReadsFirstFatPartition) {
  std::string volume = dir_ / "volume.img";
  ASSERT_TRUE(
      Shell("mkfs.fat -F 16 -s 1 -C " + Quote(volume) + " 4096 -n PART"));
  std::string content = Pattern(3000, 5);
  WriteFile(dir_ / "IN.TXT", content);
  ASSERT_TRUE(
      Shell("mcopy" + Mtools(volume) + Quote(dir_ / "IN.TXT") + " ::/"));
  // A partition table with one FAT16 partition starting at sector 2048.
  std::string mbr(512, '\0');
  // The explicit length 8 is needed because the literal contains zero bytes. The fifth byte is the
  // partition type, 0x06 for FAT16; the start and the length follow, in sectors: 4096 KiB are 8192
  // sectors of 512 bytes.
  std::string entry = std::string("\x00\x00\x00\x00\x06\x00\x00\x00", 8) +
                      Le32(2048) + Le32(8192);
  // 0x1BE is where the first of the four partition entries lies; the other three stay zero,
  // meaning unused.
  mbr.replace(0x1BE, 16, entry);
  mbr[510] = '\x55';
  mbr[511] = '\xAA';
  std::string img = dir_ / "disk.img";
  // The table's own sector plus 2047 empty ones put the volume at sector 2048, byte 1048576, as
  // the entry says.
  WriteFile(img, mbr + std::string(2047 * 512, '\0') +
                     test_util::ReadHostFile(volume));
  std::unique_ptr<FatImage> image = OpenImage(img);
  ASSERT_TRUE(image);
  std::string label;
  ASSERT_TRUE(image->Label(&label));
  EXPECT_EQ(label, "PART");
  const std::vector<FatEntry>* root;
  ASSERT_EQ(image->List(nullptr, &root), host::Error::kNone);
  // The root also holds the label entry for PART, which must not be listed.
  ASSERT_EQ(root->size(), 1u);
  std::unique_ptr<File> file = image->Open((*root)[0]);
  std::string got;
  ASSERT_TRUE(test_util::ReadToEnd(file.get(), &got));
  // The content matches only if the partition's offset is added to the positions of the FAT, the
  // root and the data alike.
  EXPECT_TRUE(got == content);
}

TEST_F(FatImageTest, ReadsTheOldestFloppiesWithoutParameterBlock) {
  struct Case {
    const char* size;
    unsigned kib;
    bool opens;
  } cases[] = {
      {"160", 160, true}, {"180", 180, true},  {"320", 320, true},
      {"360", 360, true}, {"720", 720, false},  // always had a parameter block
  };
  // 3000 bytes need several clusters in these formats, so reading the file back depends on finding
  // the FAT as well as the data.
  WriteFile(dir_ / "OLD.TXT", Pattern(3000, 9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string img = dir_ / "old.img";
    unlink(img.c_str());
    ASSERT_TRUE(Shell(std::string("mformat -C -f ") + c.size + " -i " +
                      Quote(img) + " ::"));
    // Copied before the boot sector is wiped, while mtools can still find its parameters there.
    ASSERT_TRUE(
        Shell("mcopy" + Mtools(img) + Quote(dir_ / "OLD.TXT") + " ::/"));
    // The boot sector of such a disk holds only code: no parameters.
    test_util::PatchFile(img, 0x0B, std::string(0x3E - 0x0B, '\xE9'));
    // Clears the 55 AA signature too, so that neither it nor the parameters can identify the
    // volume.
    test_util::PatchFile(img, 510, std::string(2, '\0'));
    std::string err;
    std::unique_ptr<FatImage> image =
        FatImage::Open(OpenHostSource(img, &err), img, &err);
    // For the 720 KiB disk the refusal is the expected result, and there is nothing further to
    // check.
    ASSERT_EQ(image != nullptr, c.opens) << err;
    if (!image) continue;
    // The file reads back only when the FAT, root and data areas are
    // where that kind of disk has them.
    const std::vector<FatEntry>* root;
    ASSERT_EQ(image->List(nullptr, &root), host::Error::kNone);
    ASSERT_EQ(root->size(), 1u);
    std::unique_ptr<File> file = image->Open((*root)[0]);
    std::string got;
    ASSERT_TRUE(test_util::ReadToEnd(file.get(), &got));
    EXPECT_TRUE(got == Pattern(3000, 9));
  }
}

}  // namespace
}  // namespace host::drives
