// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the copy engine as the product runs it: a listed entry copied
// byte for byte or handed to the expander, the failures of either, and the
// fatal screens.
#include "install/files/copy_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/drives/directory_medium.h"
#include "host/drives/fault_medium.h"
#include "install/files/compressed_test_file.h"
#include "install/files/expander.h"
#include "install/files/file_record.h"
#include "install/testing/test_context.h"

namespace install::files {
namespace {

using host::drives::MediumCall;
using host::drives::MediumPath;
using testing::EndCodeOf;
using testing::Ended;
using testing::TestContext;

constexpr int64_t kDate = 1700000000;
const std::string kSignature = "VOREN LZW   1.00";

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

class CopyListedEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Map('A', {{"a", ""}});
    t.MakeDirectory("c/DEST");
    t.AddScreen("INPUTFILE_UNAVAILABLE", 20, 0, {"input unavailable"});
    t.AddScreen("OUTPUTFILE_UNAVAILABLE", 21, 0, {"output unavailable"});
    t.AddScreen("COPYINGERROR", 22, 0, {"copying error"});
  }
  // Copies entry n of s into d with the status a listing of s gives it; the
  // exit code the copy ended with, or -1 when it returned.
  int Copy(const std::string& d, const std::string& s, const std::string& n) {
    host::drives::FileStatus status;
    std::vector<host::drives::DirEntry> entries;
    t.drives.List(s, &entries);
    for (const auto& e : entries)
      if (e.name == n) status = e.status;
    try {
      CopyListedEntry(t.context, d, s, n, status);
    } catch (const Ended& e) {
      return e.code;
    }
    return -1;
  }
  TestContext t;
};

// Which files are plain copies and which go to the expander: only a whole
// 100-byte header that begins with the exact signature makes a compressed
// file. The expander refuses these headers' bodies, so a file taken for a
// compressed one ends the installer.
TEST_F(CopyListedEntryTest, CopiesEveryFileThatIsNotCompressedByteForByte) {
  struct Case {
    const char* what;
    std::string content;
    bool compressed;
  } cases[] = {
      {"empty", "", false},
      {"small", "hello\r\n", false},
      {"large", Pattern(700000), false},
      // A file up to 256 KiB is read whole, a larger one copied.
      {"256 KiB", Pattern(256 << 10), false},
      {"256 KiB and a byte", Pattern((256 << 10) + 1), false},
      {"signature, 27 bytes", kSignature + std::string(11, 'x'), false},
      {"signature, 99 bytes", kSignature + std::string(83, 'x'), false},
      {"lower-case signature, 100 bytes",
       "voren lzw   1.00" + std::string(84, 'x'), false},
      {"plain text, 500 bytes", std::string(500, 'a'), false},
      {"signature and 100 bytes", kSignature + std::string(84, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Write("a/F.DAT", c.content, kDate);
    t.Write("c/DEST/F.DAT", "old contents that are longer");
    t.Fill('#');
    int code = Copy("C:\\DEST", "A:", "F.DAT");
    if (c.compressed) {
      EXPECT_EQ(code, 10);
      EXPECT_EQ(t.Row(22).substr(0, 13), "copying error");
      continue;
    }
    EXPECT_EQ(code, -1);
    EXPECT_EQ(t.Read("c/DEST/F.DAT"), c.content);
    EXPECT_EQ(t.MTime("c/DEST/F.DAT"), kDate);
    EXPECT_EQ(t.Ch(0, 0), '#');  // nothing was drawn
  }
}

TEST_F(CopyListedEntryTest, CopiesFilesAndLeavesDirectoriesAndDotNames) {
  t.Write("a/README.TXT", "read me", kDate);
  t.Write("a/.HIDDEN", "x");
  t.MakeDirectory("a/SUB");
  for (const char* destination : {"C:\\DEST", "C:\\DEST\\"}) {
    SCOPED_TRACE(destination);
    t.Erase("c/DEST/README.TXT");
    EXPECT_EQ(Copy(destination, "A:", "README.TXT"), -1);
    EXPECT_EQ(t.Read("c/DEST/README.TXT"), "read me");
    EXPECT_EQ(t.MTime("c/DEST/README.TXT"), kDate);
  }
  for (const char* name : {".", "..", ".HIDDEN", "SUB"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Copy("C:\\DEST", "A:\\", name), -1);
  }
  EXPECT_EQ(t.Names("c/DEST"), std::vector<std::string>{"README.TXT"});
}

// A read or write that fails after three bytes: the copy stops with its
// status, and the target still gets the source's date.
TEST_F(CopyListedEntryTest, FailedReadsAndWritesStopWithTheDateKept) {
  t.Write("a/F.DAT", Pattern(20000), kDate);
  struct Case {
    const char* what;
    bool reads;  // else writes fail
    std::string left;
  } cases[] = {
      {"read fails", true, ""},
      {"write fails", false, Pattern(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    auto fail_after_three = [&calls](size_t n) -> int64_t {
      return calls++ ? -1 : static_cast<int64_t>(n < 3 ? n : 3);
    };
    t.faults.read = nullptr;
    t.faults.write = nullptr;
    (c.reads ? t.faults.read : t.faults.write) = fail_after_three;
    t.Fill('#');
    EXPECT_EQ(Copy("C:\\DEST", "A:", "F.DAT"), 10);
    EXPECT_EQ(t.Row(22).substr(0, 13), "copying error");
    EXPECT_EQ(t.Read("c/DEST/F.DAT"), c.left);
    EXPECT_EQ(t.MTime("c/DEST/F.DAT"), kDate);
    t.faults = {};
  }
}

// A long copy read through the program, or a long expansion, reports its
// progress after every 16 MiB; a short one never does, and neither changes
// what is written.
TEST_F(CopyListedEntryTest, LongCopiesAndExpansionsReportProgress) {
  auto compressed = [](size_t blocks) {
    test_file::Bytes file =
        test_file::Build(test_file::ZeroBlocks("Z.BIN", blocks));
    return std::string(file.begin(), file.end());
  };
  struct Case {
    const char* what;
    std::string content;
    const char* output;  // the file written into C:\DEST
    size_t zeros;        // its size, when expanded (all zero bytes)
    int reports;
  } cases[] = {
      {"short copy", Pattern(700000), "F.DAT", 0, 0},
      {"long copy", Pattern((40u << 20) + 5), "F.DAT", 0, 2},
      {"short expansion", compressed(kMinThreadedBlocks), "Z.BIN",
       kMinThreadedBlocks * test_file::kZeroBlockSize, 0},
      {"long expansion", compressed(1100), "Z.BIN",
       1100 * test_file::kZeroBlockSize, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Write("a/F.DAT", c.content, kDate);
    host::drives::FileStatus status;
    status.size = static_cast<int64_t>(c.content.size());
    status.mtime = kDate;
    int reports = 0;
    CopyListedEntry(t.context, "C:\\DEST", "A:", "F.DAT", status,
                    [&reports] { ++reports; });
    EXPECT_EQ(reports, c.reports);
    const std::string out = t.Read(std::string("c/DEST/") + c.output);
    EXPECT_TRUE(c.zeros ? out == std::string(c.zeros, '\0') : out == c.content);
  }
}

TEST_F(CopyListedEntryTest, ReadOnlyTargetIsMadeWritable) {
  t.Write("a/F.DAT", "new", kDate);
  t.Write("c/DEST/F.DAT", "old", 0,
          host::drives::kReadOnly | host::drives::kHidden);
  ASSERT_EQ(Copy("C:\\DEST", "A:", "F.DAT"), -1);
  EXPECT_EQ(t.Read("c/DEST/F.DAT"), "new");
  EXPECT_EQ(t.Attributes("c/DEST/F.DAT"), host::drives::kHidden);

  // When the read-only mark cannot be cleared, the message names the target.
  t.Write("c/DEST/F.DAT", "old", 0, host::drives::kReadOnly);
  t.faults.call = [](MediumCall call, const MediumPath&) {
    return call == MediumCall::kSetAttributes ? host::Error::kAccessDenied
                                              : host::Error::kNone;
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Copy("C:\\DEST", "A:", "F.DAT"), 10);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Can't change mode of C:\\DEST\\F.DAT\n");
  EXPECT_EQ(t.Row(21), "output unavailable");
  EXPECT_EQ(t.Read("c/DEST/F.DAT"), "old");
}

TEST_F(CopyListedEntryTest, FailuresShowTheirScreenAndEndWithCode10) {
  t.Write("a/F.TXT", "f");
  const std::string long_name(80, 'N');
  struct Case {
    const char* what;
    std::string destination, name;
    int row;  // where the expected screen lies
  } cases[] = {
      {"missing source", "C:\\", "MISSING.TXT", 20},
      {"name with a separator", "C:\\", "SUB\\F.TXT", 20},
      {"source path too long", "C:\\", long_name, 20},
      {"missing target directory", "C:\\NO\\WHERE", "F.TXT", 21},
      {"target path too long", "C:\\" + std::string(76, 'D'), "F.TXT", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Fill('#');
    EXPECT_EQ(Copy(c.destination, "A:", c.name), 10);
    EXPECT_NE(t.Row(c.row).find("unavailable"), std::string::npos)
        << t.Row(c.row);
    // The screen is drawn on top of what was there, not on a cleared console.
    EXPECT_EQ(t.Ch(0, 0), '#');
  }
}

// A file of a directory disk that another program cuts short or makes
// longer while it is copied ends the installer on the copying error, as a
// damaged image does, rather than being installed short or mixed.
TEST_F(CopyListedEntryTest, ASourceThatChangesWhileCopiedIsACopyingError) {
  char tmpl[] = "/tmp/copy_engine_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/F.DAT";
  std::string err;
  auto medium = host::drives::DirectoryMedium::Open(dir, "", &err);
  ASSERT_TRUE(medium) << err;
  std::vector<std::unique_ptr<host::drives::Medium>> media;
  media.push_back(std::make_unique<host::drives::FaultMedium>(std::move(medium),
                                                              &t.faults));
  ASSERT_TRUE(t.drives.Insert('B', std::move(media), &err)) << err;
  const std::string content = Pattern(600000);
  const struct {
    const char* what;
    uintmax_t size_during_copy;
    int exit_code;
  } cases[] = {
      {"unchanged", content.size(), -1},
      {"shrinks", 1000, 10},
      {"grows", 900000, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::binary) << content;
    int reads = 0;
    // The header is read first; the change comes with the copy's first read.
    t.faults.read = [&](size_t n) -> int64_t {
      if (++reads == 2) std::filesystem::resize_file(file, c.size_during_copy);
      return static_cast<int64_t>(n);
    };
    t.Fill('#');
    EXPECT_EQ(Copy("C:\\DEST", "B:", "F.DAT"), c.exit_code);
    if (c.exit_code == 10) {
      EXPECT_EQ(t.Row(22).substr(0, 13), "copying error");
    } else {
      EXPECT_EQ(t.Read("c/DEST/F.DAT"), content);
    }
  }
  t.faults = {};
  std::filesystem::remove_all(dir);
}

TEST_F(CopyListedEntryTest, ASourceIsNeverOpenedForWritingAsItsOwnTarget) {
  // The destination is the source medium itself, under two spellings.
  std::string packed(kHeaderSize, '\0');
  packed.replace(0, kSignatureSize, kCompressedSignature);
  packed.replace(kHeaderNameOffset, 10, "PACKED.CM_");
  packed += "blocks";
  t.Write("a/SETUP.INF", "plain text");
  t.Write("a/PACKED.CM_", packed);
  for (const char* destination : {"A:\\", "a:\\."}) {
    SCOPED_TRACE(destination);
    t.Fill('#');
    EXPECT_EQ(Copy(destination, "A:", "SETUP.INF"), -1);  // copied: it is there
    EXPECT_EQ(t.Read("a/SETUP.INF"), "plain text");
    // A compressed file whose output would be itself cannot be expanded.
    EXPECT_EQ(Copy(destination, "A:", "PACKED.CM_"), 10);
    EXPECT_NE(t.Row(21).find("output unavailable"), std::string::npos);
    EXPECT_EQ(t.Read("a/PACKED.CM_"), packed);
  }
}

TEST(StopOnCopyError, WithoutScreensLeavesTheConsoleAsItWas) {
  TestContext t;
  for (int status :
       {kSourceUnavailable, kTargetUnavailable, kReadFailed, kDamagedFile}) {
    SCOPED_TRACE(status);
    t.Fill('#');
    EXPECT_EQ(EndCodeOf([&] { StopOnCopyError(t.context, status); }), 10);
    EXPECT_EQ(t.Chars(20, 0, 80), std::string(80, '#'));
  }
}

TEST(StopOnDiskError, ClearsAndShowsDiskError) {
  TestContext t;
  t.AddScreen("DISKERROR", 10, 4, {"disk error"});
  t.Fill('#');
  EXPECT_EQ(EndCodeOf([&] { StopOnDiskError(t.context); }), 10);
  EXPECT_EQ(t.Row(10), "    disk error");
  EXPECT_EQ(t.Ch(0, 0), ' ');
}

}  // namespace
}  // namespace install::files
