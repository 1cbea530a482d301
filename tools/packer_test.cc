// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the packer, through the expander: every file it writes must
// expand back to its input.
#include "tools/packer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "install/files/expander.h"
#include "install/files/file_record.h"

namespace tools {
namespace {

namespace f = install::files;
using Bytes = std::vector<uint8_t>;

// Packs generated data and expands it again through the installer's expander, comparing bytes,
// names and times, while the CompressBlock tests pin the exact output for single blocks. Generate
// seeds its generator with the size alone, so the same kind and size give the same bytes in every
// run, which the stored digests rely on. The PackerTest fixture gives each test its own temporary
// directory, where RoundTrip writes data.bin, packs it to data.cmp and reads back out/DATA.BIN.
// Other tests call PackFile directly to check thread counts, stored names and refusals.
Bytes Generate(const std::string& kind, size_t size) {
  std::mt19937 random(size);
  Bytes data;
  if (kind == "random") {
    while (data.size() < size) data.push_back(static_cast<uint8_t>(random()));
  } else if (kind == "constant") {
    data.assign(size, 0);
  } else {
    const char* words[] = {"the ",          "disk ",  "install ",
                           "of ",           "files ", "a ",
                           "directory\r\n", "copy ",  "setup. "};
    while (data.size() < size) {
      const char* w = words[random() % 9];
      data.insert(data.end(), w, w + strlen(w));
    }
    // The last word may overshoot: for size 1 the loop appends one whole word and this keeps its
    // first character.
    data.resize(size);
  }
  return data;
}

class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the name has to be in a writable array, not behind a
    // pointer to a literal.
    char tmpl[] = "/tmp/packer_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/out");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& path, const Bytes& data) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a caller packs it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  // A file that cannot be opened reads as empty, just like a file of no bytes, so the round trips
  // assert the status before comparing.
  Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Packs data, expands it again and returns the expander's status.
  int RoundTrip(const Bytes& data, uint32_t block_size, Bytes* back) {
    Write(dir_ + "/data.bin", data);
    PackOptions options;
    options.block_size = block_size;
    std::string err;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns int.
    // After a failed pack the expander still runs and its status goes to the caller.
    EXPECT_TRUE(PackFile(dir_ + "/data.bin", dir_ + "/data.cmp", options, &err))
        << err;
    f::ExpandOptions expand;
    expand.upper_case = f::UpperCase::kStoredName;
    host::drives::HostFileSystem files;
    int status = f::ExpandCompressedFile(files, dir_ + "/data.cmp",
                                         dir_ + "/out/", expand);
    *back = Read(dir_ + "/out/DATA.BIN");
    return status;
  }
  std::string dir_;
};

TEST(CompressBlock, WritesTheExampleBlock) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  Bytes out;
  CompressBlock(abc, 3, &out);
  // Literal bytes tie the packer to the format independently of the expander; a round trip would
  // not notice if both changed in step.
  EXPECT_EQ(out, (Bytes{0x80, 0x18, 0x4C, 0x46, 0x38, 0x08}));
}

// The expander accepts other code streams for the same bytes; these digests
// pin the packer's own, so that work on its speed cannot change what it
// writes. The blocks are packed one after another on one thread, so a
// dictionary left over from the block before shows too.
TEST(CompressBlock, KeepsItsExactOutput) {
  struct Case {
    const char* kind;
    size_t size;
    size_t packed_size;
    uint64_t digest;  // FNV-1a, 64 bits
  } cases[] = {
      {"text", 32766, 5594, 0x73cdaab6b5d5a950ull},
      {"random", 32766, 44662, 0x94dc5a123fadb094ull},  // several clears
      {"constant", 32766, 292, 0x87f6d0f59451a5e3ull},  // 255-byte strings
      {"random", 4000, 5462, 0x25b283bb3b4c9753ull},
      {"text", 1, 4, 0x6fced7aa3c36ba82ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " size " + std::to_string(c.size));
    const Bytes data = Generate(c.kind, c.size);
    Bytes out;
    CompressBlock(data.data(), data.size(), &out);
    uint64_t digest = 14695981039346656037ull;
    // FNV-1a takes the xor before the multiplication; the product wraps modulo 2^64, as unsigned
    // arithmetic defines.
    for (uint8_t b : out) digest = (digest ^ b) * 1099511628211ull;
    EXPECT_EQ(out.size(), c.packed_size);
    EXPECT_EQ(digest, c.digest);
  }
}

TEST_F(PackerTest, RoundTripsEverySizeAndKind) {
  // 7005 bytes in blocks of 1000 make seven full blocks and one of 5; 1000 fits exactly, 1001
  // leaves a block of one byte, and size 0 covers empty input.
  struct Size {
    uint32_t block_size;
    size_t size;
  } sizes[] = {
      {1000, 0},    {1000, 1},    {1000, 999},    {1000, 1000},
      {1000, 1001}, {1000, 7005}, {32766, 32766}, {32766, 32766 * 3 + 17},
      {1, 5}};
  for (const char* kind : {"text", "random", "constant"}) {
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::string(kind) + " size " + std::to_string(s.size) +
                   " block " + std::to_string(s.block_size));
      Bytes data = Generate(kind, s.size), back;
      ASSERT_EQ(RoundTrip(data, s.block_size, &back), f::kFileOk);
      EXPECT_TRUE(back == data);
    }
  }
}

TEST_F(PackerTest, ThreadsDoNotChangeTheOutput) {
  // Blocks of every kind, and a last block shorter than the others.
  Bytes data;
  for (const char* kind : {"text", "random", "constant", "text"}) {
    // 5017 is no multiple of 1000, so the sixth block holds 17 bytes of text followed by random
    // data. The four parts make 20068 bytes: 20 full blocks and one of 68.
    Bytes part = Generate(kind, 5 * 1000 + 17);
    data.insert(data.end(), part.begin(), part.end());
  }
  Write(dir_ + "/data.bin", data);
  Bytes outputs[3];
  const unsigned threads[] = {1, 3, 8};
  for (int k = 0; k < 3; ++k) {
    PackOptions options;
    options.block_size = 1000;
    options.threads = threads[k];
    std::string err;
    ASSERT_TRUE(PackFile(dir_ + "/data.bin", dir_ + "/data.cmp", options, &err))
        << err;
    outputs[k] = Read(dir_ + "/data.cmp");
  }
  EXPECT_TRUE(outputs[1] == outputs[0]);
  EXPECT_TRUE(outputs[2] == outputs[0]);
  Bytes back;
  ASSERT_EQ(RoundTrip(data, 1000, &back), f::kFileOk);
  EXPECT_TRUE(back == data);
}

TEST_F(PackerTest, KeepsNameAndTime) {
  std::string input = dir_ + "/ReadMe.txt";
  Write(input, Generate("text", 100));
  // Set after the write, which would otherwise change the time again; UTIME_OMIT leaves the access
  // time alone.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  utimensat(AT_FDCWD, input.c_str(), times, 0);
  std::string err;
  ASSERT_TRUE(PackFile(input, dir_ + "/a.cmp", {}, &err)) << err;
  PackOptions named;
  named.stored_name = "OTHER.DAT";
  ASSERT_TRUE(PackFile(input, dir_ + "/b.cmp", named, &err)) << err;
  host::drives::HostFileSystem files;
  f::ExpandOptions expand;
  expand.upper_case = f::UpperCase::kStoredName;
  for (const char* cmp : {"/a.cmp", "/b.cmp"})
    ASSERT_EQ(
        f::ExpandCompressedFile(files, dir_ + cmp, dir_ + "/out/", expand), 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/out/README.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);
  EXPECT_EQ(Read(dir_ + "/out/OTHER.DAT"), Read(input));
}

TEST_F(PackerTest, RefusesNamesAndSizesItCannotStore) {
  const char* bad[] = {
      "",    ".PROFILE", "A.B.C", "TWO WORDS",
      "A/B", "C:X",      "WHAT?", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    std::string why;
    EXPECT_FALSE(IsStorableName(name, &why));
    EXPECT_FALSE(why.empty());
  }
  std::string why;
  EXPECT_TRUE(IsStorableName("SETUP.EXE", &why));
  EXPECT_TRUE(IsStorableName("readme", &why));

  Write(dir_ + "/x", Bytes(10));
  PackOptions options;
  options.stored_name = "A.B.C";
  std::string err;
  EXPECT_FALSE(PackFile(dir_ + "/x", dir_ + "/x.cmp", options, &err));
  EXPECT_NE(err.find("-n"), std::string::npos) << err;
  options.stored_name = "";
  options.block_size = 0;
  EXPECT_FALSE(PackFile(dir_ + "/x", dir_ + "/x.cmp", options, &err));
  EXPECT_FALSE(PackFile(dir_ + "/missing", dir_ + "/x.cmp", {}, &err));
  EXPECT_NE(err.find("missing"), std::string::npos) << err;
}

TEST_F(PackerTest, NeverWritesOverItsInput) {
  const Bytes data = Generate("text", 5000);
  Write(dir_ + "/x", data);
  // The link target is relative to the link's own directory, so /x, /./x and /link all lead to one
  // file; comparing path strings would catch only /x.
  std::filesystem::create_symlink("x", dir_ + "/link");
  for (const char* output : {"/x", "/./x", "/link"}) {
    SCOPED_TRACE(output);
    std::string err;
    EXPECT_FALSE(PackFile(dir_ + "/x", dir_ + output, {}, &err));
    EXPECT_NE(err.find("input"), std::string::npos) << err;
    // The refusal has to come before the output is opened for writing, as truncation would already
    // have destroyed the data.
    EXPECT_EQ(Read(dir_ + "/x"), data);
  }
}

}  // namespace
}  // namespace tools
