// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the ImageDisk decoder over images converted from raw ones here:
// interleaved numbering, fill sectors, tracks out of order, and damage.
#include "host/drives/imagedisk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/drives/drive_test_util.h"

namespace host::drives {
namespace {

using test_util::Conversion;
using test_util::Pattern;
using test_util::ToImageDisk;

// A 360 KiB disk's worth of sectors: patterned, with uniform runs.
std::string RawDisk() {
  // 720 sectors are 40 cylinders of 2 heads with 9 sectors each, the shape the tests below expect
  // back.
  std::string raw = Pattern(720 * 512, 7);
  // Sectors 100 to 139 each repeat a single byte, the kind of sector that one fill record can
  // describe.
  std::fill(raw.begin() + 100 * 512, raw.begin() + 140 * 512, '\xF6');
  return raw;
}

// Read refuses the whole range when one sector in it is unreadable, so this also checks that every
// sector of the disk was decoded.
std::string ReadAll(const ImageDiskImage& image) {
  std::string bytes(image.size(), '\0');
  EXPECT_TRUE(image.Read(0, bytes.data(), bytes.size()));
  return bytes;
}

// The stored order must not matter: DecodeTrack keys the sectors by number in a sorted map, which
// undoes interleaving, and Decode places each track at cylinder * heads + head, which undoes
// reversed tracks. Cylinder and head maps are only skipped over.
TEST(ImageDisk, DecodesToTheRawSectorsInLogicalOrder) {
  struct Case {
    const char* what;
    Conversion conversion;
  };
  std::vector<Case> cases(5);
  cases[0].what = "plain";
  cases[1].what = "interleave 3";
  cases[1].conversion.interleave = 3;
  cases[2].what = "no fill sectors";
  cases[2].conversion.fill_sectors = false;
  cases[3].what = "tracks stored last to first";
  cases[3].conversion.reverse_tracks = true;
  cases[4].what = "cylinder and head maps";
  cases[4].conversion.interleave = 2;
  cases[4].conversion.maps = true;
  std::string raw = RawDisk();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    auto image = ImageDiskImage::Decode(ToImageDisk(raw, c.conversion), &err);
    ASSERT_TRUE(image) << err;
    EXPECT_EQ(image->sector_size(), 512u);
    EXPECT_EQ(image->sectors_per_track(), 9u);
    EXPECT_EQ(image->heads(), 2u);
    EXPECT_EQ(image->cylinders(), 40u);
    // The comment is whatever lies between the first newline and the 0x1A byte, so its own line
    // ending stays in it.
    EXPECT_EQ(image->comment(), "converted\r\n");
    // Compared as a bool, so that a mismatch does not print two strings of 368640 bytes.
    EXPECT_TRUE(ReadAll(*image) == raw);
  }
}

TEST(ImageDisk, UnreadableSectorsAreReadErrorsNeverZeros) {
  std::string raw = RawDisk();
  struct Case {
    const char* what;
    uint8_t type;
    bool readable;
  } cases[] = {
      {"unavailable", 0, false},         {"data error", 5, false},
      {"fill with error", 6, false},     {"deleted and error", 7, false},
      {"deleted data is data", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Conversion conversion;
    // Sector 50 is the sixth sector of cylinder 2, head 1: 50 = 5 * 9 + 5.
    conversion.types = {{50, c.type}};
    std::string err;
    auto image = ImageDiskImage::Decode(ToImageDisk(raw, conversion), &err);
    ASSERT_TRUE(image) << err;
    char buffer[1024];
    // The 20 bytes take 10 from the end of sector 49 and 10 from the start of sector 50, so one
    // unreadable sector fails a read that begins in a good one.
    EXPECT_EQ(image->Read(50 * 512 - 10, buffer, 20), c.readable);
    EXPECT_EQ(image->Read(49 * 512, buffer, 512), true);
    EXPECT_EQ(image->Read(51 * 512, buffer, 512), true);
    // Only 10 of the 20 bytes lie on the disk; the read fails rather than being shortened.
    EXPECT_FALSE(image->Read(image->size() - 10, buffer, 20));
  }
}

TEST(ImageDisk, DamageEndsTheDecodingAndLaterTracksAreUnreadable) {
  std::vector<uint8_t> good = ToImageDisk(RawDisk(), {});
  // Steps past the 0x1A byte to the mode byte of the first track, the base of the patch offsets
  // below.
  size_t first_track = static_cast<size_t>(
      std::find(good.begin(), good.end(), 0x1A) - good.begin() + 1);
  size_t track_len = (good.size() - first_track) / 80;  // upper bound
  // Within a track record, offset 0 is the mode, 2 the head, 4 the size code, 5 the start of the
  // numbering map and 5 + 9 the first sector's record type. Each patch is one past the accepted
  // range, except the last, which repeats sector number 1 in the map's second place. Damage in the
  // first track leaves nothing decoded, so Decode returns null.
  struct Case {
    const char* what;
    size_t keep;      // bytes kept (0: all)
    size_t patch_at;  // offset to patch (0: none)
    uint8_t patch;
    bool opens;
  } cases[] = {
      {"cut inside the first track", first_track + 7, 0, 0, false},
      {"cut after a few tracks", first_track + track_len * 3, 0, 0, true},
      {"mode out of range", 0, first_track, 6, false},
      {"size code out of range", 0, first_track + 4, 7, false},
      {"head out of range", 0, first_track + 2, 2, false},
      {"record type out of range", 0, first_track + 5 + 9, 9, false},
      {"sector numbered twice", 0, first_track + 5 + 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    if (c.keep) bytes.resize(c.keep);
    if (c.patch_at) bytes[c.patch_at] = c.patch;
    std::string err;
    auto image = ImageDiskImage::Decode(bytes, &err);
    ASSERT_EQ(image != nullptr, c.opens) << err;
    if (!image) {
      EXPECT_FALSE(err.empty());
      continue;
    }
    char buffer[512];
    EXPECT_TRUE(image->Read(0, buffer, sizeof buffer));
    // The disk's shape comes from the decoded tracks alone, so an image cut early is smaller than
    // 720 sectors and this range leaves it.
    EXPECT_FALSE(image->Readable(0, 720 * 512));
  }
}

// An ImageDisk file made of the given tracks: cylinder, head, size code,
// sector count and one record type for every sector (a fill byte of 0xE5
// for the compressed types).
struct Track {
  // The order here is not the file's, where the sector count comes before the size code. ImageOf
  // writes no optional maps, so bits 6 and 7 of head must stay clear.
  uint8_t cylinder, head, size_code, count, type;
};
std::vector<uint8_t> ImageOf(const std::vector<Track>& tracks) {
  std::string head = "IMD 1.18: 01/01/2024 00:00:00\r\n\x1A";
  std::vector<uint8_t> f(head.begin(), head.end());
  for (const Track& t : tracks) {
    f.insert(f.end(), {0, t.cylinder, t.head, t.count, t.size_code});
    for (uint8_t n = 1; n <= t.count; ++n) f.push_back(n);
    for (uint8_t n = 1; n <= t.count; ++n) {
      f.push_back(t.type);
      // Odd types carry a whole sector and even ones a single byte: with size code 2, type 1 adds
      // 128 << 2 = 512 bytes and type 2 adds one.
      if (t.type != 0)
        f.insert(f.end(), t.type % 2 ? 128u << t.size_code : 1, 0xE5);
    }
  }
  return f;
}

TEST(ImageDisk, RefusesShapesNoFloppyHas) {
  // The oversized case needs only two short tracks of fill records: cylinder 200 and head 1 imply
  // 201 * 2 * 60 sectors of 8192 bytes, about 188 MiB against the limit of 8 MiB. In the last case
  // the type 0 sectors are still entered, without data, so the first copy counts as a track and
  // the second is refused.
  struct Case {
    const char* what;
    std::vector<Track> tracks;
    const char* says;  // nullptr: it decodes
  } cases[] = {
      {"two tracks", {{0, 0, 2, 9, 1}, {0, 1, 2, 9, 2}}, nullptr},
      {"sector sizes mixed", {{0, 0, 2, 9, 1}, {0, 1, 1, 9, 1}}, "mixes"},
      {"larger than any floppy",
       {{0, 0, 6, 60, 2}, {200, 1, 6, 60, 2}},
       "larger than any floppy"},
      {"a track twice",
       {{0, 0, 2, 9, 1}, {1, 0, 2, 9, 1}, {0, 0, 2, 9, 2}},
       "twice"},
      {"a track twice, its first copy unreadable",
       {{0, 0, 2, 9, 0}, {0, 0, 2, 9, 1}},
       "twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    auto image = ImageDiskImage::Decode(ImageOf(c.tracks), &err);
    EXPECT_EQ(image == nullptr, c.says != nullptr) << err;
    if (c.says) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
  }
}

// The image file as a byte source: one that cannot be read, one too large
// for any floppy's image, and one that does not decode are refused with the
// file's name in the message.
TEST(ImageDisk, SourcesThatCannotServeSectorsAreRefusedInWords) {
  class Unreadable : public ByteSource {
   public:
    explicit Unreadable(uint64_t size) : size_(size) {}
    bool ReadAt(uint64_t, void*, size_t) override { return false; }
    uint64_t Size() const override { return size_; }

   private:
    uint64_t size_;
  };
  std::vector<uint8_t> good = ImageOf({{0, 0, 2, 9, 1}});
  // 17 MiB is over the 16 MiB limit. This source fails reads as well, so getting "too large" shows
  // that the size is checked before anything is read.
  Unreadable unreadable(good.size()), huge(uint64_t{17} << 20);
  // One byte after the comment is less than the five that begin a track record, so no track is
  // decoded.
  auto damaged = MemorySource("IMD 1.18\r\n\x1A\x09");
  auto sound = MemorySource(std::string(good.begin(), good.end()));
  struct Case {
    ByteSource* file;
    const char* says;  // nullptr: it decodes
  } cases[] = {
      {sound.get(), nullptr},
      {&unreadable, "disk.imd: cannot be read"},
      {&huge, "disk.imd: too large"},
      {damaged.get(), "disk.imd: ImageDisk image holds no readable track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says ? c.says : "sound");
    std::string err;
    auto source = OpenImageDiskSource(*c.file, "disk.imd", &err);
    EXPECT_EQ(source == nullptr, c.says != nullptr);
    if (c.says) {
      // rfind from position 0 matches only at the start, so the message must begin with the file's
      // name.
      EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
    } else if (source) {
      EXPECT_EQ(source->Size(), 9u * 512);
    }
  }
}

TEST(ImageDisk, RecognizesOnlyItsHeader) {
  std::string err;
  EXPECT_FALSE(ImageDiskImage::Decode({'I', 'M', 'D'}, &err));
  // The header passes, but without a 0x1A byte the start of the tracks cannot be found.
  std::vector<uint8_t> no_end = {'I', 'M', 'D', ' ', '1', '.', '1', '8'};
  EXPECT_FALSE(ImageDiskImage::Decode(no_end, &err));
  EXPECT_NE(err.find("comment"), std::string::npos);
  std::vector<uint8_t> raw(512, 0);
  EXPECT_FALSE(ImageDiskImage::Recognize(raw.data(), raw.size()));
}

}  // namespace
}  // namespace host::drives
