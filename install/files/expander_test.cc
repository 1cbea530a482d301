// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the expander: block decoding against explicit results and against
// the plain reference decoder, whole files, and threaded against
// single-threaded expansion.
#include "install/files/expander.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "install/files/compressed_test_file.h"
#include "install/files/file_record.h"
#include "install/files/reference_decoder.h"

namespace install::files {
namespace {

using test_file::Build;
using test_file::Bytes;
using test_file::Codes;
using test_file::kZeroBlockSize;
using test_file::Layout;
using test_file::PackCodes;
using test_file::ZeroBlocks;
using test_file::ZeroStrings;

// Host files, with writes or date setting made to fail on demand; remembers
// the last path it was asked to create.
class TestFiles : public host::drives::HostFileSystem {
 public:
  // Stores at most write_budget bytes in all (then reports a full disk);
  // fails to set its date when fail_time is set.
  class Faulty : public host::drives::File {
   public:
    // The budget is copied when the file is created, so changing write_budget later does not
    // affect a file that is already open.
    Faulty(std::unique_ptr<File> f, const TestFiles& files)
        : f_(std::move(f)), files_(files), budget_(files.write_budget) {}
    int64_t Read(void* b, size_t n) override { return f_->Read(b, n); }
    // Stores as much of the request as the budget allows and reports a short count, then -1 once
    // nothing is left. With a budget of 3500 and writes of 1000 bytes, three pass whole, the
    // fourth stores and returns 500, and the next returns -1.
    int64_t Write(const void* b, size_t n) override {
      const size_t fits = budget_ < 0 ? n : std::min<size_t>(n, budget_);
      if (fits == 0 && n > 0) return -1;
      int64_t put = f_->Write(b, fits);
      // Only bytes the host file really took are charged. A negative budget means no limit and
      // must stay negative, so it is never reduced.
      if (budget_ >= 0 && put > 0) budget_ -= put;
      return put;
    }
    bool Seek(int64_t o) override { return f_->Seek(o); }
    int64_t Size() override { return f_->Size(); }
    int64_t Position() override { return f_->Position(); }
    // Reports a full disk whatever operation failed, so this value says nothing about the cause of
    // a read or seek failure.
    host::Error error() const override { return host::Error::kNoSpace; }
    // fail_time is read through the reference at the time of the call, unlike the budget, so it
    // also acts on files that are already open.
    host::Error SetModTime(int64_t mtime) override {
      return files_.fail_time ? host::Error::kAccessDenied
                              : f_->SetModTime(mtime);
    }

   private:
    std::unique_ptr<File> f_;
    const TestFiles& files_;
    int64_t budget_;
  };
  host::Error Create(const std::string& path, bool exclusive,
                     std::unique_ptr<host::drives::File>* file) override {
    // Recorded before any refusal, so a test can check the path that was asked for even when no
    // file comes of it.
    created = path;
    if (refuse_create) return host::Error::kAccessDenied;
    host::Error rc = HostFileSystem::Create(path, exclusive, file);
    // The wrapper takes over the host file and keeps a reference to this object, which must
    // therefore outlive every file it creates.
    if (rc.ok()) *file = std::make_unique<Faulty>(std::move(*file), *this);
    return rc;
  }
  // Dating by path fails under the same switch as dating through the open file, so the outcome
  // does not depend on which way the expander chooses.
  host::Error SetModTime(const std::string& path, int64_t mtime) override {
    return fail_time ? host::Error::kAccessDenied
                     : HostFileSystem::SetModTime(path, mtime);
  }
  bool refuse_create = false;
  int64_t write_budget = -1;  // bytes each created file may store; -1: any
  bool fail_time = false;
  // Nothing clears this between expansions; a test that expects it to be empty relies on the fresh
  // fixture object each test gets.
  std::string created;
};

// Fails the n-th allocation (1-based).
class FailingMemory : public ExpanderMemory {
 public:
  // Counting starts at construction and never restarts, so each expansion under test needs its own
  // object. A number beyond the last allocation makes nothing fail.
  explicit FailingMemory(int fail_at) : fail_at_(fail_at) {}
  void* Allocate(size_t size) override {
    return ++calls_ == fail_at_ ? nullptr : ExpanderMemory::Allocate(size);
  }

 private:
  int fail_at_;
  int calls_ = 0;
};

// Gives each test its own temporary directory. The compressed input lies beside "out" and not in
// it, so Outputs() lists only what an expansion created.
class ExpanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array, and
    // dir_ can be set only after the call.
    char tmpl[] = "/tmp/expander_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/out");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Expand(const Bytes& file, ExpanderMemory* memory = nullptr,
             unsigned threads = 0,
             const std::function<void()>& progress = nullptr) {
    std::string source = dir_ + "/in.cmp";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the expander opens it. An earlier input of the same name is replaced.
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), file.size());
    ExpandOptions options;
    // Host paths are case-sensitive: upper-casing the whole path would point away from the
    // temporary directory.
    options.upper_case = UpperCase::kStoredName;
    options.memory = memory;
    options.threads = threads;
    options.progress = progress;
    return ExpandCompressedFile(files_, source, dir_ + "/out/", options);
  }
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_ + "/out"))
      names.push_back(e.path().filename());
    return names;
  }
  // A file that does not exist also reads as an empty string, so an empty result alone does not
  // prove that the output was created.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/out/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string dir_;
  TestFiles files_;
};

// ExpandBlock over exactly the stored bytes (so that reading past them shows
// under ASan), into a buffer with room for limit bytes. False when refused.
bool Expand1(const Bytes& block, size_t limit, Bytes* out) {
  // An empty block still gets one byte of storage, but ExpandBlock is told its true size of 0.
  std::unique_ptr<uint8_t[]> exact(
      new uint8_t[std::max<size_t>(block.size(), 1)]);
  std::copy(block.begin(), block.end(), exact.get());
  std::vector<uint16_t> offsets(kDictionarySize), lengths(kDictionarySize);
  // Sized so that the cap ExpandBlock derives from buffer_size equals limit: for a limit of 3, 256
  // + 3 + 16 = 275 bytes, which leaves exactly 3.
  Bytes buffer(kDecodeHeadroom + limit + kDecodeTail);
  size_t written = 0;
  // Cleared before decoding, so a refused block leaves out empty; callers compare its size with 0
  // on that basis.
  out->clear();
  if (!ExpandBlock(exact.get(), block.size(), offsets.data(), lengths.data(),
                   buffer.data(), buffer.size(), limit, &written))
    return false;
  out->assign(buffer.begin() + kDecodeHeadroom,
              buffer.begin() + kDecodeHeadroom + written);
  return true;
}

// A run of 3837 codes after the leading clear code brings the counter to
// 4095, where only a clear code may follow.
Codes UpTo4095(const Codes& tail) {
  Codes codes(1, 256);
  // The counter stands at 258 after a clear code and each further code adds one: 258 + 3837 =
  // 4095. The codes are all single bytes, so the run also writes 3837 bytes.
  codes.insert(codes.end(), 3837, 'x');
  codes.insert(codes.end(), tail.begin(), tail.end());
  return codes;
}

TEST(ExpandBlock, TheExampleBlock) {
  // Five codes of 9 bits make 45 bits, stored in 6 bytes with 3 zero bits at the end. The first 9
  // bits, 1 0000 0000, are the clear code 256; the end code takes bits 36 to 44 and so needs the
  // sixth byte.
  const Bytes block = {0x80, 0x18, 0x4C, 0x46, 0x38, 0x08};
  EXPECT_EQ(PackCodes({256, 'a', 'b', 'c', 257}), block);
  Bytes out;
  ASSERT_TRUE(Expand1(block, 3, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  // Without its last byte the end code runs past the stored bits.
  EXPECT_FALSE(Expand1(Bytes(block.begin(), block.end() - 1), 3, &out));
}

TEST(ExpandBlock, RulesOfTheCodeStream) {
  // Strings are defined as the codes go by. In 256, 'a', 258, 259 the code 258 is not defined yet
  // and means the last string plus its own first byte, "aa"; 259 is then "aaa", six bytes in all.
  // In 'a', 'b', 258, 259 they are "ab" and "ba", which gives "ababba".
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
      {"single byte past the limit", {256, 'a', 256, 'b', 257}, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    ASSERT_EQ(Expand1(PackCodes(c.codes), c.limit, &out), c.expect != nullptr);
    // An accepted block may write nothing, as two clear codes and an end code do, so "" and null
    // are different expectations.
    if (c.expect) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.expect);
    }
  }
}

TEST(ExpandBlock, CounterAndStringLengthLimits) {
  struct Case {
    const char* what;
    Codes codes;
    // Zero can stand for a refusal because no accepted stream in this table is empty. The lengths
    // 1 to 255 add up to 255 * 256 / 2 = 32640 bytes, which is still within kMaxBlockSize.
    size_t expect;  // bytes written; 0: refused
  } cases[] = {
      {"counter at 4095, clear, end", UpTo4095({256, 257}), 3837},
      {"counter at 4095, end", UpTo4095({257}), 0},
      {"counter at 4095, one code more", UpTo4095({'x', 256, 257}), 0},
      {"strings up to 255 bytes", ZeroStrings(255), 255 * 256 / 2},
      {"a string of 256 bytes", ZeroStrings(256), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    ASSERT_EQ(Expand1(PackCodes(c.codes), kMaxBlockSize, &out), c.expect != 0);
    EXPECT_EQ(out.size(), c.expect);
    // The accepted streams repeat one byte value throughout, so counting the first byte checks
    // them all. The guard is needed because out[0] does not exist after a refusal.
    if (c.expect) {
      EXPECT_EQ(std::count(out.begin(), out.end(), out[0]), long(c.expect));
    }
  }
}

// ExpandBlock and the reference decoder must accept the same blocks and write
// the same bytes.
void ExpectSameDecoding(const Bytes& block, size_t limit) {
  Bytes reference, fast;
  const bool reference_ok =
      ReferenceDecode(block.data(), block.size(), limit, &reference);
  // A failed assertion returns from this helper only; the loop in the calling test goes on with
  // its next block.
  ASSERT_EQ(Expand1(block, limit, &fast), reference_ok);
  if (reference_ok) {
    // Compared inside EXPECT_TRUE so that a mismatch does not print up to 32766 bytes from each
    // side.
    EXPECT_TRUE(fast == reference);
  }
}

TEST(ExpandBlock, AgreesWithTheReferenceOnRulesAndLimits) {
  // The limits are chosen so that the named rule decides. With one code more at counter 4095, the
  // limit of 3838 has room for the extra byte, so only the counter can cause the refusal.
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
      {"counter at 4095, clear, end", UpTo4095({256, 257}), 3837},
      {"counter at 4095, end", UpTo4095({257}), 3837},
      {"counter at 4095, one code more", UpTo4095({'x', 256, 257}), 3838},
      {"strings up to 255 bytes", ZeroStrings(255), 255 * 256 / 2},
      {"a string of 256 bytes", ZeroStrings(256), 32766},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameDecoding(PackCodes(c.codes), c.limit);
  }
}

// Mostly valid streams over a small alphabet, with clears, repeats of the
// newest string and, when bad_codes is set, now and then a code that is not
// allowed.
Codes LooseStream(std::mt19937& random, bool bad_codes) {
  // After a clear code only a single byte may come, so each clear here is followed at once by a
  // letter. That letter defines no string, which is why next_free starts at 258 and not 259.
  Codes codes = {256, static_cast<uint16_t>('a' + random() % 3)};
  uint32_t next_free = 258;
  const size_t count = 1 + random() % 5000;
  // At next_free 4094 the counter, which runs one ahead, is at 4095. A stream that stops there
  // gets its end code without a clear code, which both decoders must refuse. String lengths and
  // total size are not tracked either, so some streams break those rules.
  for (size_t k = 0; k < count && next_free < 4094; ++k) {
    uint32_t pick = random() % 100;
    if (pick == 0) {
      codes.push_back(256);
      codes.push_back(static_cast<uint16_t>('a' + random() % 3));
      next_free = 258;
    } else if (pick < 10) {
      codes.push_back(static_cast<uint16_t>(next_free++));
    } else if (pick == 10 && bad_codes) {
      codes.push_back(static_cast<uint16_t>(next_free + 1 + random() % 3));
    } else {
      // Picks evenly among the three letters and the strings defined so far. With next_free at
      // 260, c runs from 0 to 4: 0 to 2 are the letters, 3 becomes 258 and 4 becomes 259.
      uint32_t c = random() % (next_free - 255);
      codes.push_back(static_cast<uint16_t>(c < 3 ? 'a' + c : c + 255));
      ++next_free;
    }
  }
  codes.push_back(257);
  return codes;
}

// Flips one bit of block.
Bytes FlipBit(std::mt19937& random, Bytes block) {
  // The block must not be empty, since its size is the divisor. It is taken by value, so the
  // caller's block stays as it was.
  block[random() % block.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
  return block;
}

TEST(ExpandBlock, AgreesWithTheReferenceOnRandomAndDamagedBlocks) {
  // The fixed seed repeats the same blocks on every run, so the round number in a failure's trace
  // is enough to find the block again.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Bytes block = PackCodes(LooseStream(random, round % 4 == 0));
    // Half of the rounds get the largest block size as limit, the others 0 to 1999 bytes, so that
    // long streams also run into the limit.
    const size_t limit = random() % 2 ? 32766 : random() % 2000;
    ExpectSameDecoding(block, limit);
    // Flipped bits and cut-off ends.
    ExpectSameDecoding(FlipBit(random, block), limit);
    // Keeps 0 to size - 1 bytes, so at least one byte is lost and the empty block is among the
    // possible inputs.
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
  // The byte order shows here: the same four header bytes read as big-endian would give
  // 0x78563412.
  EXPECT_EQ(st.st_mtime, 0x12345678);
}

TEST_F(ExpanderTest, WholePathIsUpperCasedForDosPaths) {
  ExpandOptions options;  // the installer's default
  std::string source = dir_ + "/in.cmp";
  Bytes file = Build(Layout());
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), file.size());
  // Refusing the creation keeps a file with this DOS path from appearing on the host, while the
  // path is still recorded for the check below.
  files_.refuse_create = true;
  EXPECT_EQ(ExpandCompressedFile(files_, source, "a:\\dest\\", options),
            kTargetUnavailable);
  EXPECT_EQ(files_.created, "A:\\DEST\\ABC.TXT");
}

TEST_F(ExpanderTest, ValidFiles) {
  Layout two_blocks;
  two_blocks.blocks.push_back(PackCodes({256, 'd', 257}));
  // The last block is measured against last_size and every other one against block_size, so "abc"
  // must fill its block and "d" needs a last size of 1.
  two_blocks.last_size = 1;
  Layout empty_last = two_blocks;
  // A clear code followed by the end code is a complete block of no bytes, which fits a last size
  // of 0.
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
    // All cases write to the same name, so each one also shows that the former output was
    // replaced: "abcd" must not leave its "d" behind "abc".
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
  // With the flag set, the header's time must not be applied, so the file keeps the date of its
  // creation.
  EXPECT_NE(st.st_mtime, 0x12345678);
}

TEST_F(ExpanderTest, DamagedFilesGive405) {
  // Every case starts from a fresh sound layout and changes only what it names, so the status can
  // be traced to that change.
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
         // last_size goes to 0 as well; otherwise L would be above S and that rule could refuse
         // the file instead.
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
         // A last size of 1 matches the one byte these codes stand for, so the absent clear code
         // is all that is wrong.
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
  // The last name fills all 32 bytes of the header field and leaves no room for the terminating
  // zero.
  const std::string names[] = {
      "",      ".",   "..",   "../x",  "a/b",
      "..\\x", "c:x", "/etc", "a\x01", std::string(32, 'n')};  // not terminated
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Layout l;
    l.name = name;
    EXPECT_EQ(Expand(Build(l)), kDamagedFile);
    EXPECT_TRUE(Outputs().empty());
    // An empty output directory is not enough, as "../x" would land outside it; this shows that no
    // creation was even asked for.
    EXPECT_EQ(files_.created, "");
  }
  Bytes not_compressed = Build(Layout());
  // Changes only the case of the first letter, so the signature must be compared exactly.
  not_compressed[0] = 'v';
  EXPECT_EQ(Expand(not_compressed), kDamagedFile);
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(ExpanderTest, FileFailuresGiveTheirStatus) {
  EXPECT_EQ(ExpandCompressedFile(files_, dir_ + "/missing", dir_ + "/out/"),
            kSourceUnavailable);
  Bytes file = Build(Layout());
  // 99 bytes are one short of the header, so the failure comes before any output could be named.
  EXPECT_EQ(Expand(Bytes(file.begin(), file.begin() + 99)), kReadFailed);
  Layout truncated;
  // Losing the end of the last block counts as a failed read (105) and not as damage (405), since
  // the stored sizes themselves are sound.
  truncated.cut = 1;
  EXPECT_EQ(Expand(Build(truncated)), kReadFailed);
  Layout no_blocks;  // the empty table sits at the very end of the file
  no_blocks.blocks.clear();
  no_blocks.last_size = 0;
  EXPECT_EQ(Expand(Build(no_blocks)), kReadFailed);
  Layout far;
  // This offset is one above the largest signed 32-bit number and is reported as a failed seek,
  // while an offset of 1000, merely past the end, gives 405 in the damage tests.
  far.directory_at = 0x80000000u;
  EXPECT_EQ(Expand(Build(far)), kSeekFailed);

  files_.write_budget = 0;
  EXPECT_EQ(Expand(file), kWriteFailed);
  // Writing must work again, or the next expansion would fail before it gets to setting the date.
  files_.write_budget = -1;
  files_.fail_time = true;
  EXPECT_EQ(Expand(file), kSetTimeFailed);
  files_.fail_time = false;

  std::string readonly = dir_ + "/out/ABC.TXT";
  // The expansions above left this output behind; made read-only, it must stop the next one from
  // creating its file.
  chmod(readonly.c_str(), 0444);
  EXPECT_EQ(Expand(file), kTargetUnavailable);
  // The input from the last Expand call is still there, so the source opens and only the directory
  // is at fault. The default options upper-case the whole path, but neither spelling exists.
  EXPECT_EQ(ExpandCompressedFile(files_, dir_ + "/in.cmp", dir_ + "/nodir/"),
            kTargetUnavailable);
}

// A valid stream over the letters a to c that expands to exactly size bytes:
// strings reused at random, repeats of the newest string, and clear codes
// now and then and whenever the counter reaches 4095.
Codes ExactStream(std::mt19937& random, size_t size) {
  Codes codes = {256};
  // Indexed by code; single bytes keep length 1. Entries from before a clear code go stale but are
  // not picked, because only codes below next_free are.
  std::vector<size_t> length(kDictionarySize, 1);
  uint32_t next_free = 258;
  size_t out = 0, prev_len = 0;  // prev_len 0: right after a clear code
  while (out < size) {
    // Requiring output since the last clear code keeps two clears from following each other. At
    // next_free 4094 the clear is compulsory, as the counter is then at 4095.
    if (prev_len > 0 && (next_free == 4094 || random() % 500 == 0)) {
      codes.push_back(256);
      next_free = 258;
      prev_len = 0;
      continue;
    }
    const size_t room = std::min<size_t>(size - out, kMaxStringLength);
    // A letter is the fallback that always fits, since room is at least 1 here. It is what lets
    // the loop end on exactly size bytes.
    uint32_t code = 'a' + random() % 3;
    if (prev_len > 0) {
      // The newest string is one byte longer than the previous one, so prev_len must be strictly
      // below room: with 4 bytes left, a previous length of 3 still fits.
      if (random() % 10 == 0 && prev_len < room) {
        code = next_free;
      } else {
        uint32_t c = random() % (next_free - 255);
        if (c >= 3 && length[c + 255] <= room) code = c + 255;
      }
      // Must come before length[code] is read below, because code may be this very entry. After a
      // 255-byte string it records 256, which room then keeps from being picked.
      length[next_free++] = prev_len + 1;
    }
    codes.push_back(static_cast<uint16_t>(code));
    prev_len = length[code];
    out += prev_len;
  }
  // An end code is refused while the counter is at 4095, so a stream that finishes there needs one
  // more clear code.
  if (next_free == 4094) codes.push_back(256);
  codes.push_back(257);
  return codes;
}

// What expanding file one block after the other must give: the status and
// the output left behind, found with the reference decoder. The damage is
// confined to the blocks (their bytes, or the file cut short among them).
struct Outcome {
  int status = kFileOk;
  std::string output;
};
Outcome ReferenceOutcome(const Layout& l, const Bytes& file) {
  Outcome outcome;
  // The blocks start after the 100-byte header, the 22-byte directory and a table of two bytes per
  // block: 8 blocks put the first at 138.
  size_t at = 122 + 2 * l.blocks.size();
  for (size_t i = 0; i < l.blocks.size(); ++i) {
    const size_t stored = l.blocks[i].size();
    // Checked before decoding, so a block that is both cut off and damaged counts as a failed
    // read.
    if (at + stored > file.size()) {
      outcome.status = kReadFailed;
      break;
    }
    const size_t expected =
        i + 1 == l.blocks.size() ? l.last_size : l.block_size;
    Bytes out;
    // The limit catches a block that expands to too much, the size comparison one that expands to
    // too little.
    if (!ReferenceDecode(file.data() + at, stored, expected, &out) ||
        out.size() != expected) {
      outcome.status = kDamagedFile;
      break;
    }
    // Reached only by sound blocks, and the first bad one ends the loop, so the output is exactly
    // the blocks before it.
    outcome.output.append(out.begin(), out.end());
    at += stored;
  }
  return outcome;
}

TEST_F(ExpanderTest, ThreadedExpansionMatchesOneThreadOnSoundAndDamagedFiles) {
  std::mt19937 random(11);
  for (int round = 0; round < 48; ++round) {
    SCOPED_TRACE(round);
    Layout l;
    l.block_size = 200 + random() % 5000;
    l.last_size = random() % (l.block_size + 1);
    // Between 8 and 47 blocks, never below the count from which decoding may use several threads.
    const size_t count = kMinThreadedBlocks + random() % 40;
    l.blocks.clear();
    for (size_t i = 0; i < count; ++i)
      l.blocks.push_back(PackCodes(
          ExactStream(random, i + 1 == count ? l.last_size : l.block_size)));
    // Round 0 mod 4 sound; 1: one block with a flipped bit; 2: the file cut
    // among its blocks; 3: both, and a block of the wrong size between.
    if (round % 4 == 1 || round % 4 == 3) {
      Bytes& block = l.blocks[random() % count];
      // The flipped bit may leave a valid block, in the padding for instance, so the expected
      // status comes from the reference decoder and is not assumed.
      block = FlipBit(random, block);
    }
    if (round % 4 == 3) {
      size_t i = random() % count;
      l.blocks[i] = PackCodes(ExactStream(random, l.block_size / 2));
    }
    size_t blocks_bytes = 0;
    for (const Bytes& block : l.blocks) blocks_bytes += block.size();
    // Cuts at most the blocks' own bytes, so the header, directory and table stay whole, as
    // ReferenceOutcome requires.
    if (round % 4 >= 2) l.cut = 1 + random() % blocks_bytes;
    const Bytes file = Build(l);
    const Outcome expected = ReferenceOutcome(l, file);
    // Guards the generator: if an undamaged round were refused by the reference, agreement with
    // the expander would prove little.
    if (round % 4 == 0) {
      ASSERT_EQ(expected.status, kFileOk);
    }
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(Expand(file, nullptr, threads), expected.status);
      EXPECT_TRUE(Read("ABC.TXT") == expected.output);
    }
  }
}

TEST_F(ExpanderTest, AFullDiskLeavesTheSameOutputOnEveryThreadCount) {
  std::mt19937 random(5);
  Layout l;
  l.block_size = 1000;
  l.last_size = 999;
  l.blocks.clear();
  for (int i = 0; i < 20; ++i)
    l.blocks.push_back(PackCodes(ExactStream(random, i == 19 ? 999 : 1000)));
  const Bytes file = Build(l);
  ASSERT_EQ(Expand(file, nullptr, 1), kFileOk);
  const std::string whole = Read("ABC.TXT");
  // The output is 19 * 1000 + 999 = 19999 bytes. The budgets stop it at the start, on a block
  // boundary, inside the fourth block and one byte before the end.
  for (int64_t budget : {0, 1000, 3500, 19998}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(budget) + " bytes, threads " +
                   std::to_string(threads));
      files_.write_budget = budget;
      EXPECT_EQ(Expand(file, nullptr, threads), kWriteFailed);
      EXPECT_TRUE(Read("ABC.TXT") == whole.substr(0, budget));
    }
  }
}

// Progress comes between the writes, once per kExpandProgressBytes written,
// on the calling thread (the caller draws on the console from it), with the
// output as far as it has got; a file shorter than that never reports.
TEST_F(ExpanderTest, LongExpansionsReportProgressFromTheWritingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  // Eight blocks of at most 32766 bytes stay far below 16 MiB, so the first size must give no
  // report at all; 1100 blocks are there to pass that mark.
  for (size_t count : {size_t{kMinThreadedBlocks}, size_t{1100}}) {
    const Bytes file = Build(ZeroBlocks("zero.bin", count));
    const int64_t total = int64_t{kZeroBlockSize} * static_cast<int64_t>(count);
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(count) + " blocks, threads " +
                   std::to_string(threads));
      std::vector<int64_t> written;  // output size at each report
      bool on_caller = true;
      // Measures the file while the expansion is still running, so the bytes counted so far must
      // already have reached it when the callback is called.
      auto progress = [&] {
        written.push_back(static_cast<int64_t>(
            std::filesystem::file_size(dir_ + "/out/ZERO.BIN")));
        on_caller = on_caller && std::this_thread::get_id() == caller;
      };
      ASSERT_EQ(Expand(file, nullptr, threads, progress), kFileOk);
      EXPECT_EQ(std::filesystem::file_size(dir_ + "/out/ZERO.BIN"), total);
      ASSERT_EQ(written.size(),
                static_cast<size_t>(total / kExpandProgressBytes));
      for (size_t k = 0; k < written.size(); ++k) {
        const int64_t step = static_cast<int64_t>(k + 1) * kExpandProgressBytes;
        EXPECT_GE(written[k], step) << k;
        // A report follows the block that crosses the mark, so the output may be past it by less
        // than one block.
        EXPECT_LT(written[k], step + kZeroBlockSize) << k;
      }
      EXPECT_TRUE(on_caller);
    }
  }
}

TEST_F(ExpanderTest, MemoryFailuresAreReported) {
  // Allocation order: table, block buffers, outputs, dictionary offsets and
  // lengths; the same on one thread and on several.
  std::mt19937 random(3);
  Layout many;
  many.block_size = many.last_size = 100;
  many.blocks.clear();
  // Just enough blocks for threaded decoding, so that the same table of results is checked with
  // and without extra threads.
  for (uint32_t i = 0; i < kMinThreadedBlocks; ++i)
    many.blocks.push_back(PackCodes(ExactStream(random, 100)));
  // Entry i is the status when allocation i + 1 fails. The sixth never takes place, so success
  // there shows that an expansion makes no more than five allocations, even when four threads are
  // asked for.
  const int expected[] = {kNoBufferMemory,     kNoBufferMemory,
                          kNoBufferMemory,     kNoDictionaryMemory,
                          kNoDictionaryMemory, kFileOk};
  for (const Layout& l : {Layout(), many}) {
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(std::to_string(l.blocks.size()) + " blocks, allocation " +
                   std::to_string(i + 1));
      FailingMemory memory(i + 1);
      EXPECT_EQ(Expand(Build(l), &memory, 4), expected[i]);
    }
  }
}

}  // namespace
}  // namespace install::files
