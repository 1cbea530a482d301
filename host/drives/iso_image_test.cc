// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the CD image reader over images made with genisoimage, and over
// damaged copies of them.
#include "host/drives/iso_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "host/drives/drive_test_util.h"

namespace host::drives {
namespace {

using test_util::Pattern;
using test_util::Quote;
using test_util::Shell;
using test_util::TempDir;
using test_util::WriteFile;

// The files whose dates are checked get this time plus a different number of minutes, so a date
// taken from the wrong record shows as a mismatch.
constexpr int64_t kDate = 1709283600;  // 2024-03-01 09:00:00 UTC

// The match is exact, on the name as the image gives it. The pointer leads into `entries`, which
// must outlive it; null when no entry has the name.
const VolumeEntry* Find(const std::vector<VolumeEntry>& entries,
                        const std::string& name) {
  for (const VolumeEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

std::unique_ptr<IsoImage> OpenIso(const std::string& path, std::string* err) {
  std::shared_ptr<ByteSource> source = OpenHostSource(path, err);
  return source ? IsoImage::Open(source, path, err) : nullptr;
}

// Hands out a copy, so the entries stay usable whatever the image later does with its own vector.
std::vector<VolumeEntry> List(IsoImage& image, const VolumeEntry* dir) {
  const std::vector<VolumeEntry>* entries = nullptr;
  EXPECT_EQ(image.List(dir, &entries), host::Error::kNone);
  return entries ? *entries : std::vector<VolumeEntry>{};
}

class IsoImageTest : public ::testing::Test {
 protected:
  // Makes an image of a small tree: level 1 names, a nested directory, a
  // file without extension and one of several sectors.
  std::string MakeImage(const std::string& options) {
    std::string src = dir_ / "src";
    std::filesystem::create_directories(src + "/SETUP/DATA");
    WriteFile(src + "/README.TXT", "read me\r\n", kDate);
    WriteFile(src + "/NOEXT", "", kDate + 60);
    // 100000 bytes fill 48 sectors of 2048 bytes and 1696 bytes of a 49th, so the content crosses
    // sector bounds and ends inside a sector.
    WriteFile(src + "/BIG.BIN", Pattern(100000, 4), kDate + 120);
    WriteFile(src + "/SETUP/DATA/PART.DAT", Pattern(5000, 5), kDate + 180);
    std::string image = dir_ / "cd.iso";
    // A fixed time zone keeps the recorded dates from depending on the host's setting.
    EXPECT_TRUE(Shell("TZ=UTC genisoimage -quiet " + options +
                      " -V PRODUCT_CD -o " + Quote(image) + " " + Quote(src) +
                      " 2>/dev/null"));
    return image;
  }

  TempDir dir_;
};

TEST_F(IsoImageTest, ReadsLabelDirectoriesContentsAndDates) {
  // The Joliet and Rock Ridge records that the last options add must leave the names, dates and
  // entry count below unchanged.
  for (const char* options : {"", "-iso-level 2", "-iso-level 3 -J -R"}) {
    SCOPED_TRACE(options);
    std::string err;
    auto image = OpenIso(MakeImage(options), &err);
    ASSERT_TRUE(image) << err;
    std::string label;
    ASSERT_TRUE(image->Label(&label));
    EXPECT_EQ(label, "PRODUCT_CD");
    std::vector<VolumeEntry> root = List(*image, nullptr);
    ASSERT_EQ(root.size(), 4u);
    const VolumeEntry* readme = Find(root, "README.TXT");
    ASSERT_TRUE(readme);
    EXPECT_EQ(readme->mtime, kDate);
    EXPECT_EQ(readme->size, 9u);
    ASSERT_TRUE(Find(root, "NOEXT")) << "the final dot is dropped";
    EXPECT_EQ(Find(root, "NOEXT")->mtime, kDate + 60);
    EXPECT_EQ(readme->attributes, kReadOnly);
    const VolumeEntry* big = Find(root, "BIG.BIN");
    ASSERT_TRUE(big);
    std::string content;
    auto file = image->Open(*big);
    ASSERT_TRUE(file && test_util::ReadToEnd(file.get(), &content, 3000));
    EXPECT_TRUE(content == Pattern(100000, 4));
    const VolumeEntry* setup = Find(root, "SETUP");
    ASSERT_TRUE(setup && setup->directory());
    std::vector<VolumeEntry> in_setup = List(*image, setup);
    ASSERT_EQ(in_setup.size(), 1u);
    std::vector<VolumeEntry> data = List(*image, &in_setup[0]);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].name, "PART.DAT");
    file = image->Open(data[0]);
    ASSERT_TRUE(file && test_util::ReadToEnd(file.get(), &content));
    EXPECT_TRUE(content == Pattern(5000, 5));
  }
}

TEST_F(IsoImageTest, DamagedImagesFailCleanly) {
  std::string image_path = MakeImage("");
  std::string err;
  auto image = OpenIso(image_path, &err);
  ASSERT_TRUE(image) << err;
  std::vector<VolumeEntry> root = List(*image, nullptr);
  // End of the file's content, not of its last sector. The cut 5000 bytes before it leaves 95000
  // bytes of the file in the image.
  uint64_t big_end = Find(root, "BIG.BIN")->start * 2048 + 100000;
  image.reset();

  // Cut inside the big file: it opens, but its reads fail.
  std::filesystem::resize_file(image_path, big_end - 5000);
  image = OpenIso(image_path, &err);
  ASSERT_TRUE(image) << err;
  root = List(*image, nullptr);
  std::string content;
  auto file = image->Open(*Find(root, "BIG.BIN"));
  EXPECT_FALSE(test_util::ReadToEnd(file.get(), &content));

  // A file whose extent would begin beyond 2^31 sectors makes its directory
  // damaged (the library holds sector numbers as signed 32-bit values).
  std::string bytes = test_util::ReadHostFile(image_path);
  // The root directory's record starts at byte 156 of the descriptor and holds its first sector
  // from byte 2 on, low byte first. Two bytes suffice while that sector is below 65536; the casts
  // keep bytes of 0x80 and above from being sign-extended.
  uint32_t root_sector = static_cast<uint8_t>(bytes[16 * 2048 + 158]) |
                         static_cast<uint8_t>(bytes[16 * 2048 + 159]) << 8;
  size_t name = bytes.find("README.TXT", uint64_t{root_sector} * 2048);
  ASSERT_NE(name, std::string::npos);
  std::string far = dir_ / "far.iso";
  WriteFile(far, bytes);
  // A directory record has its name at byte 33 and its sector number at byte 2, hence the step
  // back from the name. The four bytes read as 0x80000000, one more than a signed 32-bit value
  // holds; the explicit length keeps the leading zeros in the string.
  test_util::PatchFile(far, name - 33 + 2, std::string("\0\0\0\x80", 4));
  image = OpenIso(far, &err);
  ASSERT_TRUE(image) << err;
  const std::vector<VolumeEntry>* entries = nullptr;
  EXPECT_EQ(image->List(nullptr, &entries), Error::kIo);

  // No volume descriptor, or nothing but the first sectors.
  test_util::PatchFile(image_path, 16 * 2048 + 1, "XXXXX");
  EXPECT_FALSE(OpenIso(image_path, &err));
  EXPECT_NE(err.find("not an ISO 9660 image"), std::string::npos) << err;
  std::filesystem::resize_file(image_path, 16 * 2048);
  EXPECT_FALSE(OpenIso(image_path, &err));
  // A descriptor cut short after its first bytes.
  std::string cut = dir_ / "cut.iso";
  // 100 bytes of the descriptor include its identifier but not the root directory's record at byte
  // 156, so the message speaks of damage and not of a foreign format.
  WriteFile(cut, bytes.substr(0, 16 * 2048 + 100));
  EXPECT_FALSE(OpenIso(cut, &err));
  EXPECT_NE(err.find("damaged ISO 9660 image"), std::string::npos) << err;
}

}  // namespace
}  // namespace host::drives
