// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the floppy image writer: every size read back by our own image
// reader, by mtools and checked by fsck.fat; refusals leave no image behind.
#include "tools/floppy_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/drives/drive_test_util.h"
#include "host/drives/fat_image.h"

namespace tools {
namespace {

namespace d = host::drives;
using d::test_util::Pattern;
using d::test_util::Quote;
using d::test_util::ReadHostFile;
using d::test_util::Shell;
using d::test_util::TempDir;
using d::test_util::WriteFile;

constexpr int64_t kDate = 1709283600;  // 2024-03-01 09:00:00 UTC, even seconds

class FloppyWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAT keeps local time; UTC makes the dates read back exactly.
    setenv("TZ", "UTC", 1);
    // Makes the C library take over the TZ value just set.
    tzset();
  }

  // A tree with a nested directory, an empty file, a file of many clusters
  // and one of each kept attribute.
  void MakeTree(const std::string& root) {
    std::filesystem::create_directories(root + "/DOCS/OLD");
    // The dates differ by two seconds from file to file because FAT keeps times in two-second
    // units; an odd second would not read back exactly.
    WriteFile(root + "/README.TXT", "read me\r\n", kDate);
    WriteFile(root + "/EMPTY.DAT", "", kDate + 2);
    // 70000 bytes take 137 clusters of 512 bytes, 69 of 1024 or 35 of 2048, so the chain runs
    // through both even and odd FAT entries.
    WriteFile(root + "/BIG.BIN", Pattern(70000, 3), kDate + 4);
    WriteFile(root + "/DOCS/MANUAL.TXT", Pattern(1500, 5), kDate + 6);
    WriteFile(root + "/DOCS/OLD/A", "a", kDate + 8);
    WriteFile(root + "/HIDDEN.SYS", "h", kDate + 10);
    ASSERT_EQ(d::SetHostAttributes(root + "/HIDDEN.SYS",
                                   d::kHidden | d::kSystem | d::kArchive),
              host::Error::kNone);
    WriteFile(root + "/LOCKED.TXT", "locked", kDate + 12);
    ASSERT_EQ(d::SetHostAttributes(root + "/LOCKED.TXT", d::kReadOnly),
              host::Error::kNone);
  }

  // `kib` must be one of FloppySizes(), because the result of FindFloppyFormat is dereferenced
  // without a check.
  bool Write(unsigned kib, const std::string& label, const std::string& src,
             const std::string& image, std::string* err) {
    return WriteFloppyImage(files_, *FindFloppyFormat(kib), label, src, image,
                            err);
  }

  d::HostFileSystem files_;
  TempDir dir_;
};

// The pointer goes into `entries` and is good only while that vector lives unchanged; null means
// there is no such name.
const d::FatEntry* Find(const std::vector<d::FatEntry>& entries,
                        const std::string& name) {
  for (const d::FatEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// A failure is recorded but does not stop the caller, which then compares whatever was read,
// possibly an empty string.
std::string ReadEntry(d::FatImage& image, const d::FatEntry& entry) {
  std::string content;
  std::unique_ptr<d::File> file = image.Open(entry);
  EXPECT_TRUE(file && d::test_util::ReadToEnd(file.get(), &content));
  return content;
}

TEST_F(FloppyWriterTest, EverySizeReadsBackWithOurReaderMtoolsAndFsck) {
  MakeTree(dir_ / "tree");
  for (unsigned kib : FloppySizes()) {
    SCOPED_TRACE(kib);
    std::string image_path = dir_ / ("disk" + std::to_string(kib) + ".img");
    std::string err;
    // 70000 bytes do not fit on the smallest disks: keep the big file off.
    bool small = kib < 320;
    if (small) std::filesystem::rename(dir_ / "tree/BIG.BIN", dir_ / "big");
    ASSERT_TRUE(Write(kib, "Disk 1", dir_ / "tree", image_path, &err)) << err;
    if (small) std::filesystem::rename(dir_ / "big", dir_ / "tree/BIG.BIN");
    // Ties two columns of the format table together: 1440 * 1024 bytes must equal 2880 sectors of
    // 512.
    EXPECT_EQ(std::filesystem::file_size(image_path), kib * 1024ull);

    // With -n fsck.fat only reports and changes nothing, so the checks that follow see the image
    // as it was written.
    EXPECT_TRUE(Shell("fsck.fat -n " + Quote(image_path) + " >/dev/null"))
        << "fsck.fat found something";

    std::unique_ptr<d::FatImage> image = d::FatImage::Open(
        d::OpenHostSource(image_path, &err), image_path, &err);
    ASSERT_TRUE(image) << err;
    std::string label;
    ASSERT_TRUE(image->Label(&label));
    EXPECT_EQ(label, "DISK 1");
    EXPECT_EQ(image->geometry().fat_bits, 12);
    const std::vector<d::FatEntry>* root = nullptr;
    ASSERT_EQ(image->List(nullptr, &root), host::Error::kNone);
    // A copy, so that the pointers taken from it do not depend on what later List calls do with
    // the image's own list.
    std::vector<d::FatEntry> top = *root;
    const d::FatEntry* readme = Find(top, "README.TXT");
    ASSERT_TRUE(readme);
    EXPECT_EQ(ReadEntry(*image, *readme), "read me\r\n");
    EXPECT_EQ(readme->mtime, kDate);
    if (!small) {
      ASSERT_TRUE(Find(top, "BIG.BIN"));
      EXPECT_EQ(ReadEntry(*image, *Find(top, "BIG.BIN")), Pattern(70000, 3));
    }
    ASSERT_TRUE(Find(top, "EMPTY.DAT"));
    EXPECT_EQ(Find(top, "EMPTY.DAT")->size, 0u);
    // An empty file owns no cluster, and its entry must say so with a start of 0.
    EXPECT_EQ(Find(top, "EMPTY.DAT")->start, 0u);
    ASSERT_TRUE(Find(top, "HIDDEN.SYS"));
    // Compared as a whole, so an extra bit would fail too; for LOCKED.TXT just the read-only bit
    // is looked at.
    EXPECT_EQ(Find(top, "HIDDEN.SYS")->attributes,
              d::kHidden | d::kSystem | d::kArchive);
    ASSERT_TRUE(Find(top, "LOCKED.TXT"));
    EXPECT_EQ(Find(top, "LOCKED.TXT")->attributes & d::kReadOnly, d::kReadOnly);
    const d::FatEntry* docs = Find(top, "DOCS");
    ASSERT_TRUE(docs && docs->directory());
    const std::vector<d::FatEntry>* inner = nullptr;
    ASSERT_EQ(image->List(docs, &inner), host::Error::kNone);
    std::vector<d::FatEntry> in_docs = *inner;
    ASSERT_TRUE(Find(in_docs, ".") && Find(in_docs, ".."));
    EXPECT_EQ(Find(in_docs, ".")->start, docs->start);
    // DOCS lies in the root, so its `..` holds 0. The check on OLD further down covers the other
    // case, where `..` holds the first cluster of DOCS.
    EXPECT_EQ(Find(in_docs, "..")->start, 0u);
    ASSERT_TRUE(Find(in_docs, "MANUAL.TXT"));
    EXPECT_EQ(ReadEntry(*image, *Find(in_docs, "MANUAL.TXT")),
              Pattern(1500, 5));
    const d::FatEntry* old = Find(in_docs, "OLD");
    ASSERT_TRUE(old);
    ASSERT_EQ(image->List(old, &inner), host::Error::kNone);
    ASSERT_TRUE(Find(*inner, ".."));
    EXPECT_EQ(Find(*inner, "..")->start, docs->start);

    // mtools copies the whole tree out as it went in.
    std::string out = dir_ / ("out" + std::to_string(kib));
    std::filesystem::create_directory(out);
    // -s takes the subdirectories along, -n overwrites without asking and -m keeps the file dates.
    // The pattern after `::` stands for everything in the root of the image.
    ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -m -s -i " +
                      Quote(image_path) + " ::/* " + Quote(out)));
    EXPECT_EQ(ReadHostFile(out + "/DOCS/OLD/A"), "a");
    EXPECT_EQ(ReadHostFile(out + "/DOCS/MANUAL.TXT"), Pattern(1500, 5));
    if (!small) {
      EXPECT_EQ(ReadHostFile(out + "/BIG.BIN"), Pattern(70000, 3));
    }
  }
}

TEST_F(FloppyWriterTest, SameTreeGivesTheSameImage) {
  MakeTree(dir_ / "tree");
  std::string err;
  ASSERT_TRUE(Write(1440, "SAME", dir_ / "tree", dir_ / "a.img", &err)) << err;
  ASSERT_TRUE(Write(1440, "SAME", dir_ / "tree", dir_ / "b.img", &err)) << err;
  // Holds only as long as nothing from the clock or a random source gets into the image; the
  // serial number, too, is a hash of the contents.
  EXPECT_EQ(ReadHostFile(dir_ / "a.img"), ReadHostFile(dir_ / "b.img"));
}

TEST_F(FloppyWriterTest, RefusalsNameTheFileAndLeaveNoImage) {
  struct Case {
    const char* what;
    unsigned kib;
    const char* label;
    std::vector<std::pair<std::string, size_t>> files;  // path, size
    const char* named;  // what the message must name
  };
  // Sixteen files and a label need seventeen slots where the 1680 KiB format has 16. In name order
  // F10 to F15 come before F2, so F9 is the last file and the one the message must name.
  std::vector<std::pair<std::string, size_t>> seventeen;
  for (int i = 0; i < 16; ++i)
    seventeen.push_back({"F" + std::to_string(i), 1});
  // In the first case the message holds both spellings, so it does not matter which is listed
  // first, but the host must keep the two files apart. In "too large", A.DAT takes 98 clusters of
  // 1024 bytes and B.DAT 293, together 391 where the disk has 354.
  const Case cases[] = {
      {"names one in upper case",
       1440,
       "",
       {{"ab.txt", 1}, {"AB.TXT", 1}},
       "AB.TXT"},
      {"long name", 1440, "", {{"LONGNAME1.TXT", 1}}, "LONGNAME1.TXT"},
      {"long extension", 1440, "", {{"A.TEXT", 1}}, "A.TEXT"},
      {"blank in name", 1440, "", {{"A B.TXT", 1}}, "A B.TXT"},
      {"two dots", 1440, "", {{"A.B.C", 1}}, "A.B.C"},
      {"nested bad name", 1440, "", {{"SUB/b+d", 1}}, "SUB/b+d"},
      {"too large", 360, "", {{"A.DAT", 100000}, {"B.DAT", 300000}}, "B.DAT"},
      {"root full with label", 1680, "L", seventeen, "F9"},
      {"bad label", 1440, "A*B", {{"A", 1}}, "A*B"},
      {"long label", 1440, "TWELVE CHARS", {{"A", 1}}, "TWELVE CHARS"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory of its own for each case, so files left by one case cannot cause the refusal in
    // another.
    std::string src = dir_ / ("src" + std::to_string(n++));
    for (const auto& [path, size] : c.files) {
      std::filesystem::create_directories(
          std::filesystem::path(src + "/" + path).parent_path());
      WriteFile(src + "/" + path, std::string(size, 'x'), kDate);
    }
    std::string image = src + ".img";
    std::string err;
    EXPECT_FALSE(Write(c.kib, c.label, src, image, &err));
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(image));
    // The suffix must match the one in WriteFloppyImage, or this check would pass without looking
    // at the real temporary file.
    EXPECT_FALSE(std::filesystem::exists(image + ".ctlmkdisk-tmp"));
  }
}

TEST_F(FloppyWriterTest, FailedRunKeepsAnExistingImage) {
  WriteFile(dir_ / "old.img", "old image");
  std::filesystem::create_directory(dir_ / "bad");
  // `+` is not a name character, so the refusal comes from ReadTree, before the temporary file is
  // created.
  WriteFile(dir_ / "bad/A+B", "x");
  std::string err;
  EXPECT_FALSE(Write(1440, "", dir_ / "bad", dir_ / "old.img", &err));
  EXPECT_EQ(ReadHostFile(dir_ / "old.img"), "old image");
}

TEST(FloppyNames, ShortNameRule) {
  // `12345678.123` fills both parts to their limit; `123456789` and `A.1234` in the list below go
  // one past it.
  for (const char* good :
       {"A", "README.TXT", "12345678.123", "A-B_C.$$$", "{X}.~1", "NO_EXT"})
    EXPECT_TRUE(IsValidShortName(good)) << good;
  // `.`, `..` and `.TXT` fail on an empty base, `A.` on an empty extension, and the last name on
  // its bytes above 7Fh.
  for (const char* bad : {"", ".", "..", ".TXT", "A.", "123456789", "A.1234",
                          "a.TXT", "A B", "A+B", "A.B.C", "A*", "\xE9T\xE9"})
    EXPECT_FALSE(IsValidShortName(bad)) << bad;
}

}  // namespace
}  // namespace tools
