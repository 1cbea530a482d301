// Tests of the expander: code unpacking, block decoding and whole files.
#include "install/files/expander.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "install/files/file_record.h"

namespace install::files {
namespace {

using Bytes = std::vector<uint8_t>;
using Codes = std::vector<uint16_t>;

// Packs codes most significant bit first at the widths the code counter
// gives, padded with zero bits to a whole 16-bit word.
Bytes PackCodes(const Codes& codes) {
  Bytes out;
  uint64_t bits = 0;
  unsigned count = 0, width = 9, counter = 258;
  auto put = [&](unsigned code, unsigned w) {
    bits = (bits << w) | code;
    for (count += w; count >= 8; count -= 8)
      out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
  };
  for (uint16_t code : codes) {
    put(code, width);
    if (code == 256) {
      counter = 258;
      width = 9;
    } else if (++counter == 512 || counter == 1024 || counter == 2048) {
      ++width;
    }
  }
  if (count > 0) put(0, 8 - count);
  if (out.size() % 2) out.push_back(0);
  return out;
}

// A compressed file laid out as header, directory, table, blocks; the
// fields can be overridden to damage it.
struct Layout {
  std::string name = "abc.txt";
  uint32_t time = 0x12345678;
  uint32_t block_size = 3;  // S
  uint32_t last_size = 3;   // L
  std::vector<Bytes> blocks = {{0x80, 0x18, 0x4C, 0x46, 0x38, 0x08}};
  uint16_t flag = 0;
  int64_t count = -1;         // N; -1: blocks.size()
  int64_t directory_at = -1;  // -1: right after the header
  int64_t table_at = -1;      // E
  int64_t first_at = -1;      // F
  int zero_entry = -1;        // table entry set to 0
  size_t cut = 0;             // bytes cut off the end
  size_t pad = 0;             // zero bytes added at the end
};

void Put16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

Bytes Build(const Layout& l) {
  const size_t n = l.blocks.size();
  Bytes file(122 + 2 * n, 0);
  memcpy(file.data(), kCompressedSignature, kSignatureSize);
  memcpy(file.data() + 18, l.name.data(), std::min<size_t>(l.name.size(), 32));
  for (int i = 0; i < 4; ++i)
    file[54 + i] = static_cast<uint8_t>(l.time >> (8 * i));
  Put32(&file, 78,
        l.directory_at < 0 ? 100 : static_cast<uint32_t>(l.directory_at));
  Put16(&file, 82, l.flag);
  Put16(&file, 102, l.block_size);
  Put16(&file, 104, l.last_size);
  Put32(&file, 106, l.count < 0 ? n : static_cast<uint32_t>(l.count));
  Put32(&file, 110, l.table_at < 0 ? 122 : static_cast<uint32_t>(l.table_at));
  Put32(&file, 114,
        l.first_at < 0 ? 122 + 2 * n : static_cast<uint32_t>(l.first_at));
  for (size_t i = 0; i < n; ++i) {
    Put16(&file, 122 + 2 * i,
          static_cast<int>(i) == l.zero_entry ? 0 : l.blocks[i].size());
    file.insert(file.end(), l.blocks[i].begin(), l.blocks[i].end());
  }
  file.resize(file.size() - l.cut + l.pad);
  return file;
}

// Host files, with writes or date setting made to fail on demand; remembers
// the last path it was asked to create.
class TestFiles : public host::drives::HostFileSystem {
 public:
  class NoWrite : public host::drives::File {
   public:
    explicit NoWrite(std::unique_ptr<File> f) : f_(std::move(f)) {}
    int64_t Read(void* b, size_t n) override { return f_->Read(b, n); }
    int64_t Write(const void*, size_t) override {
      errno = ENOSPC;
      return -1;
    }
    bool Seek(int64_t o) override { return f_->Seek(o); }
    int64_t Size() override { return f_->Size(); }
    int64_t Position() override { return f_->Position(); }

   private:
    std::unique_ptr<File> f_;
  };
  int Create(const std::string& path, bool exclusive,
             std::unique_ptr<host::drives::File>* file) override {
    created = path;
    if (refuse_create) return EACCES;
    int rc = HostFileSystem::Create(path, exclusive, file);
    if (rc == 0 && fail_write)
      *file = std::make_unique<NoWrite>(std::move(*file));
    return rc;
  }
  int SetModTime(const std::string& path, int64_t mtime) override {
    return fail_time ? EPERM : HostFileSystem::SetModTime(path, mtime);
  }
  bool refuse_create = false;
  bool fail_write = false;
  bool fail_time = false;
  std::string created;
};

// Fails the n-th allocation (1-based).
class FailingMemory : public ExpanderMemory {
 public:
  explicit FailingMemory(int fail_at) : fail_at_(fail_at) {}
  void* Allocate(size_t size) override {
    return ++calls_ == fail_at_ ? nullptr : ExpanderMemory::Allocate(size);
  }

 private:
  int fail_at_;
  int calls_ = 0;
};

class ExpanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/expander_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/out");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Expand(const Bytes& file, ExpanderMemory* memory = nullptr) {
    std::string source = dir_ + "/in.cmp";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), file.size());
    ExpandOptions options;
    options.upper_case = UpperCase::kStoredName;
    options.memory = memory;
    return ExpandCompressedFile(files_, source, dir_ + "/out/", options);
  }
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_ + "/out"))
      names.push_back(e.path().filename());
    return names;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/out/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string dir_;
  TestFiles files_;
};

TEST(UnpackCodes, SplitsTheExampleBlock) {
  const Bytes block = {0x80, 0x18, 0x4C, 0x46, 0x38, 0x08};
  Codes codes(CodeCapacity(block.size()));
  size_t n = 0;
  ASSERT_TRUE(
      UnpackCodes(block.data(), block.size(), codes.data(), codes.size(), &n));
  codes.resize(n);
  EXPECT_EQ(codes, (Codes{256, 97, 98, 99, 257}));
  EXPECT_EQ(PackCodes(codes), block);
  // Without its last byte the end code runs past the stored bits.
  EXPECT_FALSE(UnpackCodes(block.data(), 5, codes.data(), codes.size(), &n));
}

TEST(UnpackCodes, CounterAt4095NeedsAClearCode) {
  Codes run(1, 256);
  run.insert(run.end(), 3837, 'x');  // brings the counter to 4095
  struct Case {
    const char* what;
    Codes tail;
    bool ok;
  } cases[] = {
      {"clear then end", {256, 257}, true},
      {"end code", {257}, false},
      {"one code more", {'x', 256, 257}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Codes codes = run;
    codes.insert(codes.end(), c.tail.begin(), c.tail.end());
    Bytes block = PackCodes(codes);
    Codes out(CodeCapacity(block.size()));
    size_t n = 0;
    EXPECT_EQ(
        UnpackCodes(block.data(), block.size(), out.data(), out.size(), &n),
        c.ok);
    if (c.ok) {
      EXPECT_EQ(Codes(out.begin(), out.begin() + n), codes);
    }
  }
}

TEST(UnpackCodes, NeverStoresPastCapacity) {
  Bytes block = PackCodes({256, 'a', 'b', 'c', 257});
  Codes out(3);
  size_t n = 0;
  EXPECT_FALSE(
      UnpackCodes(block.data(), block.size(), out.data(), out.size(), &n));
}

TEST(DecodeBlock, RulesOfTheCodeStream) {
  struct Case {
    const char* what;
    Codes codes;
    size_t limit;
    const char* expect;  // null: the block is refused
  } cases[] = {
      {"example", {256, 'a', 'b', 'c', 257}, 3, "abc"},
      {"code equal to the next free index",
       {256, 'a', 258, 259, 257},
       6,
       "aaaaaa"},
      {"strings reused", {256, 'a', 'b', 258, 259, 257}, 6, "ababba"},
      {"clear codes in a row, then end", {256, 256, 257}, 0, ""},
      {"clear in the middle",
       {256, 'a', 'b', 256, 'c', 'd', 258, 257},
       6,
       "abcdcd"},
      {"first code not clear", {'a', 257}, 10, nullptr},
      {"string code after clear", {256, 258, 257}, 10, nullptr},
      {"string code after a later clear",
       {256, 'a', 256, 258, 257},
       10,
       nullptr},
      {"code above the next free index", {256, 'a', 259, 257}, 10, nullptr},
      {"no end code", {256, 'a', 'b'}, 10, nullptr},
      {"more bytes than the limit", {256, 'a', 'b', 'c', 257}, 2, nullptr},
      {"string past the limit", {256, 'a', 258, 259, 257}, 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dictionary dictionary;
    uint8_t out[kDecodeHeadroom + 32 + kDecodeTail];
    size_t written = 99;
    bool ok = DecodeBlock(c.codes.data(), c.codes.size(), &dictionary, out,
                          sizeof out, c.limit, &written);
    ASSERT_EQ(ok, c.expect != nullptr);
    if (ok) {
      EXPECT_EQ(
          std::string(reinterpret_cast<char*>(out + kDecodeHeadroom), written),
          c.expect);
    }
  }
}

TEST(DecodeBlock, RefusesStringsLongerThan255) {
  // A run of zeros: code 258 + k - 2 stands for k zeros.
  Codes codes = {256, 0};
  for (uint16_t code = 258; code <= 258 + 253; ++code) codes.push_back(code);
  std::vector<uint8_t> out(40000, 0xEE);
  Dictionary dictionary;
  size_t written = 0;
  Codes fits = codes;
  fits.push_back(257);
  ASSERT_TRUE(DecodeBlock(fits.data(), fits.size(), &dictionary, out.data(),
                          out.size(), out.size(), &written));
  EXPECT_EQ(written, 255u * 256 / 2);
  EXPECT_EQ(std::count(out.begin() + kDecodeHeadroom,
                       out.begin() + kDecodeHeadroom + written, 0),
            long(written));
  codes.push_back(258 + 254);  // 256 zeros
  codes.push_back(257);
  EXPECT_FALSE(DecodeBlock(codes.data(), codes.size(), &dictionary, out.data(),
                           out.size(), out.size(), &written));
}

// Decodes a block in two steps (UnpackCodes, then DecodeBlock) and in one
// pass (ExpandBlock); both must accept the same blocks and write the same
// bytes.
void ExpectSameDecoding(const Bytes& block, size_t limit) {
  Codes codes(CodeCapacity(block.size()));
  size_t n = 0;
  Dictionary dictionary;
  Bytes two(kDecodeHeadroom + limit + kDecodeTail), one(two.size());
  size_t two_written = 0, one_written = 0;
  const bool two_ok =
      UnpackCodes(block.data(), block.size(), codes.data(), codes.size(), &n) &&
      DecodeBlock(codes.data(), n, &dictionary, two.data(), two.size(), limit,
                  &two_written);
  // Exactly the stored bytes, so that reading past them shows under ASan.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + 1]);
  std::copy(block.begin(), block.end(), exact.get());
  std::vector<uint16_t> offsets(kDictionarySize), lengths(kDictionarySize);
  const bool one_ok =
      ExpandBlock(exact.get(), block.size(), offsets.data(), lengths.data(),
                  one.data(), one.size(), limit, &one_written);
  ASSERT_EQ(one_ok, two_ok);
  if (!one_ok) return;
  ASSERT_EQ(one_written, two_written);
  EXPECT_TRUE(std::equal(one.begin() + kDecodeHeadroom,
                         one.begin() + kDecodeHeadroom + one_written,
                         two.begin() + kDecodeHeadroom));
}

TEST(ExpandBlock, AgreesWithTwoStepDecodingOnRulesAndLimits) {
  Codes run(1, 256);
  run.insert(run.end(), 3837, 'x');  // brings the counter to 4095
  auto with = [&](Codes tail) {
    Codes c = run;
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
  };
  Codes zeros = {256, 0};  // code 258 + k - 2 stands for k zeros
  for (uint16_t code = 258; code <= 258 + 254; ++code) zeros.push_back(code);
  Codes too_long = zeros;
  too_long.push_back(257);
  zeros.pop_back();
  zeros.push_back(257);
  struct Case {
    const char* what;
    Codes codes;
    size_t limit;
  } cases[] = {
      {"example", {256, 'a', 'b', 'c', 257}, 3},
      {"repeated string", {256, 'a', 258, 259, 260, 257}, 15},
      {"clear in the middle", {256, 'a', 'b', 256, 256, 'c', 'd', 258, 257}, 6},
      {"string code after clear", {256, 'a', 256, 258, 257}, 10},
      {"code above the next free index", {256, 'a', 259, 257}, 10},
      {"first code not clear", {'a', 257}, 10},
      {"limit reached by a string", {256, 'a', 258, 259, 257}, 5},
      {"limit reached by a single byte", {256, 'a', 256, 'b', 257}, 1},
      {"counter at 4095, clear, end", with({256, 257}), 3837},
      {"counter at 4095, end", with({257}), 3837},
      {"counter at 4095, one code more", with({'x', 256, 257}), 3838},
      {"strings up to 255 bytes", zeros, 255 * 256 / 2},
      {"a string of 256 bytes", too_long, 32766},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameDecoding(PackCodes(c.codes), c.limit);
  }
}

TEST(ExpandBlock, AgreesWithTwoStepDecodingOnRandomAndDamagedBlocks) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Mostly valid streams over a small alphabet, with clears, repeats of
    // the newest string and, now and then, a code that is not allowed.
    Codes codes = {256, static_cast<uint16_t>('a' + random() % 3)};
    uint32_t next_free = 258;
    const size_t count = 1 + random() % 5000;
    for (size_t k = 0; k < count && next_free < 4094; ++k) {
      uint32_t pick = random() % 100;
      if (pick == 0) {
        codes.push_back(256);
        codes.push_back(static_cast<uint16_t>('a' + random() % 3));
        next_free = 258;
      } else if (pick < 10) {
        codes.push_back(static_cast<uint16_t>(next_free++));
      } else if (pick == 10 && round % 4 == 0) {
        codes.push_back(static_cast<uint16_t>(next_free + 1 + random() % 3));
      } else {
        uint32_t c = random() % (next_free - 255);
        codes.push_back(static_cast<uint16_t>(c < 3 ? 'a' + c : c + 255));
        ++next_free;
      }
    }
    codes.push_back(257);
    Bytes block = PackCodes(codes);
    const size_t limit = random() % 2 ? 32766 : random() % 2000;
    ExpectSameDecoding(block, limit);
    // Flipped bits and cut-off ends.
    Bytes damaged = block;
    damaged[random() % damaged.size()] ^=
        static_cast<uint8_t>(1u << (random() % 8));
    ExpectSameDecoding(damaged, limit);
    ExpectSameDecoding(
        Bytes(block.begin(), block.begin() + random() % block.size()), limit);
  }
}

TEST_F(ExpanderTest, ExpandsTheExampleWithNameAndLittleEndianTime) {
  ASSERT_EQ(Expand(Build(Layout())), kFileOk);
  EXPECT_EQ(Outputs(), std::vector<std::string>{"ABC.TXT"});
  EXPECT_EQ(Read("ABC.TXT"), "abc");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/out/ABC.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 0x12345678);
}

TEST_F(ExpanderTest, WholePathIsUpperCasedForDosPaths) {
  ExpandOptions options;  // the installer's default
  std::string source = dir_ + "/in.cmp";
  Bytes file = Build(Layout());
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), file.size());
  files_.refuse_create = true;
  EXPECT_EQ(ExpandCompressedFile(files_, source, "a:\\dest\\", options),
            kTargetUnavailable);
  EXPECT_EQ(files_.created, "A:\\DEST\\ABC.TXT");
}

TEST_F(ExpanderTest, ValidFiles) {
  Layout two_blocks;
  two_blocks.blocks.push_back(PackCodes({256, 'd', 257}));
  two_blocks.last_size = 1;
  Layout empty_last = two_blocks;
  empty_last.blocks.back() = PackCodes({256, 257});
  empty_last.last_size = 0;
  Layout no_blocks;
  no_blocks.blocks.clear();
  no_blocks.last_size = 0;
  no_blocks.pad = 1;  // the empty table is read before the end of the file
  Layout no_blocks_far_first = no_blocks;
  no_blocks_far_first.first_at = 1000;  // F is never needed without blocks
  Layout odd_block;
  odd_block.blocks = {PackCodes({256, 'a', 'b', 257})};
  odd_block.blocks[0].pop_back();  // 36 bits: 5 bytes stored, the pad not
  odd_block.block_size = odd_block.last_size = 2;
  struct Case {
    const char* what;
    Layout layout;
    const char* expect;
  } cases[] = {
      {"two blocks", two_blocks, "abcd"},
      {"empty last block", empty_last, "abc"},
      {"no blocks", no_blocks, ""},
      {"no blocks, first block past the end", no_blocks_far_first, ""},
      {"odd-sized block", odd_block, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Expand(Build(c.layout)), kFileOk);
    EXPECT_EQ(Read("ABC.TXT"), c.expect);
  }
}

TEST_F(ExpanderTest, ExpansionFlagLeavesAnEmptyUndatedFile) {
  Layout l;
  l.flag = 1;
  ASSERT_EQ(Expand(Build(l)), kFileOk);
  EXPECT_EQ(Read("ABC.TXT"), "");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/out/ABC.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, 0x12345678);
}

TEST_F(ExpanderTest, DamagedFilesGive405) {
  auto with = [](auto change) {
    Layout l;
    change(l);
    return l;
  };
  struct Case {
    const char* what;
    Layout layout;
  } cases[] = {
      {"S = 0", with([](Layout& l) {
         l.block_size = 0;
         l.last_size = 0;
       })},
      {"S above 32766", with([](Layout& l) { l.block_size = 32767; })},
      {"L above S", with([](Layout& l) { l.last_size = 4; })},
      {"N above 32767", with([](Layout& l) { l.count = 32768; })},
      {"directory beyond the file",
       with([](Layout& l) { l.directory_at = 1000; })},
      {"table beyond the file", with([](Layout& l) { l.table_at = 129; })},
      {"first block beyond the file",
       with([](Layout& l) { l.first_at = 1000; })},
      {"size entry of 0", with([](Layout& l) { l.zero_entry = 0; })},
      {"fewer bytes than S",
       with([](Layout& l) { l.block_size = l.last_size = 4; })},
      {"more bytes than L", with([](Layout& l) { l.last_size = 2; })},
      {"no leading clear", with([](Layout& l) {
         l.blocks = {PackCodes({'a', 257})};
         l.last_size = 1;
       })},
      {"codes past the stored bytes",
       with([](Layout& l) { l.blocks[0].resize(4); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Expand(Build(c.layout)), kDamagedFile);
  }
}

TEST_F(ExpanderTest, UnsafeOrMalformedNamesCreateNothing) {
  const std::string names[] = {
      "",      ".",   "..",   "../x",  "a/b",
      "..\\x", "c:x", "/etc", "a\x01", std::string(32, 'n')};  // not terminated
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Layout l;
    l.name = name;
    EXPECT_EQ(Expand(Build(l)), kDamagedFile);
    EXPECT_TRUE(Outputs().empty());
    EXPECT_EQ(files_.created, "");
  }
  Bytes not_compressed = Build(Layout());
  not_compressed[0] = 'v';
  EXPECT_EQ(Expand(not_compressed), kDamagedFile);
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(ExpanderTest, FileFailuresGiveTheirStatus) {
  EXPECT_EQ(ExpandCompressedFile(files_, dir_ + "/missing", dir_ + "/out/"),
            kSourceUnavailable);
  Bytes file = Build(Layout());
  EXPECT_EQ(Expand(Bytes(file.begin(), file.begin() + 99)), kReadFailed);
  Layout truncated;
  truncated.cut = 1;
  EXPECT_EQ(Expand(Build(truncated)), kReadFailed);
  Layout no_blocks;  // the empty table sits at the very end of the file
  no_blocks.blocks.clear();
  no_blocks.last_size = 0;
  EXPECT_EQ(Expand(Build(no_blocks)), kReadFailed);
  Layout far;
  far.directory_at = 0x80000000u;
  EXPECT_EQ(Expand(Build(far)), kSeekFailed);

  files_.fail_write = true;
  EXPECT_EQ(Expand(file), kWriteFailed);
  files_.fail_write = false;
  files_.fail_time = true;
  EXPECT_EQ(Expand(file), kSetTimeFailed);
  files_.fail_time = false;

  std::string readonly = dir_ + "/out/ABC.TXT";
  chmod(readonly.c_str(), 0444);
  EXPECT_EQ(Expand(file), kTargetUnavailable);
  EXPECT_EQ(ExpandCompressedFile(files_, dir_ + "/in.cmp", dir_ + "/nodir/"),
            kTargetUnavailable);
}

TEST_F(ExpanderTest, MemoryFailuresAreReported) {
  // Allocation order: table, block buffer, output, dictionary, code array.
  const int expected[] = {kNoBufferMemory,     kNoBufferMemory,
                          kNoBufferMemory,     kNoDictionaryMemory,
                          kNoDictionaryMemory, kFileOk};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i + 1);
    FailingMemory memory(i + 1);
    EXPECT_EQ(Expand(Build(Layout()), &memory), expected[i]);
  }
}

}  // namespace
}  // namespace install::files
