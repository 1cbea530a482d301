// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the hard-disk image writer: every width of FAT accepted by
// sfdisk, fsck.fat and mtools, the tree inside with its names in upper case,
// dates and attributes; refusals leave no image behind.
#include "tools/hard_disk_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "host/drives/drive_test_util.h"

namespace tools {
namespace {

namespace d = host::drives;
using d::test_util::Pattern;
using d::test_util::Quote;
using d::test_util::ReadHostFile;
using d::test_util::Shell;
using d::test_util::TempDir;
using d::test_util::WriteFile;

// Runs the writer on real host files and has outside tools judge the images, while a separate test
// checks the layout arithmetic for every size without writing anything. The fixture supplies a
// temporary directory, the host file system and a shell helper whose captured output the tests
// search for expected text. The last test starts from an existing image and checks that a refused
// copy leaves it as it was.
constexpr int64_t kDate = 1709283600;  // 2024-03-01 09:00:00 UTC

class HardDiskWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAT stores local time without a zone. The shell commands inherit this setting, so the writer
    // and mtools convert dates alike.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Standard output of a shell command.
  std::string Output(const std::string& command) {
    // Each call overwrites the same file. Error output is captured too, and a failing command
    // yields a text that the searches do not find.
    std::string out = dir_ / "out.txt";
    if (!Shell("({ " + command + "; } > " + Quote(out) + " 2>&1)"))
      return "<failed>";
    return ReadHostFile(out);
  }

  d::HostFileSystem files_;
  TempDir dir_;
};

TEST_F(HardDiskWriterTest, EveryWidthIsAcceptedBySfdiskFsckAndMtools) {
  std::string tree = dir_ / "tree";
  std::filesystem::create_directories(tree + "/docs");
  WriteFile(tree + "/readme.txt", "read me\r\n", kDate);
  // Big enough to need a long cluster chain, 586 clusters at 512 bytes each, yet it fits the 1 MiB
  // disk. The date offsets are even because FAT keeps times in steps of two seconds.
  WriteFile(tree + "/docs/Big.Bin", Pattern(300000, 7), kDate + 4);
  WriteFile(tree + "/LOCKED.TXT", "locked", kDate + 8);
  // The call returns an error, so false means success.
  ASSERT_FALSE(d::SetHostAttributes(tree + "/LOCKED.TXT", d::kReadOnly));
  struct Case {
    unsigned mib;
    const char* type;  // as sfdisk -d shows it
    const char* fat;   // as the boot sector names it
  } cases[] = {
      {1, "type=1", "FAT12"},   {15, "type=1", "FAT12"},
      {16, "type=4", "FAT16"},  {32, "type=4", "FAT16"},
      {100, "type=6", "FAT16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mib);
    std::string img = dir_ / ("hd" + std::to_string(c.mib) + ".img");
    std::string err;
    ASSERT_TRUE(WriteHardDiskImage(files_, c.mib, "work disk", tree, img, &err))
        << err;
    EXPECT_EQ(std::filesystem::file_size(img), c.mib * 1048576ull);
    std::string table = Output("sfdisk -d " + Quote(img));
    EXPECT_NE(table.find("start=          63"), std::string::npos) << table;
    EXPECT_NE(table.find(std::string(c.type) + ","), std::string::npos)
        << table;
    // fsck.fat expects a bare volume, so the 63 sectors ahead of the partition are cut off.
    std::string volume = dir_ / "volume.img";
    ASSERT_TRUE(Shell("dd status=none bs=512 skip=63 if=" + Quote(img) +
                      " of=" + Quote(volume)));
    EXPECT_EQ(ReadHostFile(volume).substr(0x36, 5), c.fat);
    std::string check = Output("fsck.fat -n " + Quote(volume));
    // Three files, a directory and the label; a damaged volume fails.
    EXPECT_NE(check.find(" 5 files,"), std::string::npos) << check;
    // The mtools offset of the volume in bytes: 63 * 512.
    std::string at = Quote(img + "@@32256");
    std::string listing = Output("mdir -i " + at + " ::/");
    // The label was passed in lower case.
    EXPECT_NE(listing.find("Volume in drive : is WORK DISK"), std::string::npos)
        << listing;
    std::string copy = dir_ / "copy";
    // The copy from the previous size is still there; -n overwrites it without asking and -m keeps
    // the date checked below.
    ASSERT_TRUE(
        Shell("mcopy -n -m -i " + at + " ::/DOCS/BIG.BIN " + Quote(copy)));
    EXPECT_TRUE(ReadHostFile(copy) == Pattern(300000, 7));
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kDate + 4);
    EXPECT_NE(Output("mattrib -i " + at + " ::/LOCKED.TXT").find("  R  "),
              std::string::npos);
    EXPECT_EQ(Output("mtype -i " + at + " ::/README.TXT"), "read me\r\n");
  }
}

TEST_F(HardDiskWriterTest, LayoutsStayWithinWhatTheirFatStandsFor) {
  HardDiskFormat f;
  // The sizes just outside the range on either side.
  EXPECT_FALSE(HardDiskLayout(0, &f));
  EXPECT_FALSE(HardDiskLayout(2048, &f));
  for (unsigned mib = 1; mib <= 2047; ++mib) {
    ASSERT_TRUE(HardDiskLayout(mib, &f)) << mib;
    EXPECT_EQ(f.fat_bits, mib < 16 ? 12 : 16) << mib;
    EXPECT_LE(f.sectors_per_cluster, 64) << mib;
    if (f.fat_bits == 12)
      EXPECT_LE(f.clusters, 4084u) << mib;
    else
      EXPECT_TRUE(f.clusters >= 4085 && f.clusters <= 65524) << mib;
    // The FAT describes every cluster.
    uint64_t described = uint64_t{f.fat_sectors} * 512 * 8 / f.fat_bits;
    // The two reserved entries need room as well. At 1 MiB, 6 sectors hold 2048 entries of 12 bits
    // for 1940 + 2.
    EXPECT_GE(described, f.clusters + 2ull) << mib;
  }
}

TEST_F(HardDiskWriterTest, RefusalsNameTheFileAndKeepAnExistingImage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, size_t>> files;
    const char* named;
  } cases[] = {
      {"no 8.3 name", {{"LONGNAME1.TXT", 1}}, "LONGNAME1.TXT"},
      {"names one in upper case", {{"a.txt", 1}, {"A.TXT", 1}}, "upper case"},
      {"too large", {{"BIG.DAT", 2 << 20}}, "BIG.DAT"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = dir_ / ("src" + std::to_string(n++));
    std::filesystem::create_directories(src);
    for (const auto& [path, size] : c.files)
      WriteFile(src + "/" + path, std::string(size, 'x'), kDate);
    std::string img = src + ".img";
    // Stands in the target's place, so that a replacement would show.
    WriteFile(img, "old image");
    std::string err;
    EXPECT_FALSE(WriteHardDiskImage(files_, 1, "", src, img, &err));
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_EQ(ReadHostFile(img), "old image");
    // The suffix must match the one the writer appends, or this check would pass without testing
    // anything.
    EXPECT_FALSE(std::filesystem::exists(img + ".ctlmkdisk-tmp"));
  }
}

}  // namespace
}  // namespace tools
