// Tests of the copy engine: plain copies, the compressed-file test, the
// entry rules of CopyDirEntry and the fatal screens.
#include "install/files/copy_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "install/files/file_record.h"
#include "install/files/test_drives.h"

namespace install::files {
namespace {

using host::drives::File;
using testing::DriveContext;
using testing::Ended;

constexpr time_t kDate = 1700000000;

// Host files seen without their descriptors (as files inside an image are),
// whose reads, writes or attribute changes can be made to fail.
class WrappedFiles : public host::drives::HostFileSystem {
 public:
  bool fail_attributes = false;
  bool fail_writes = false;
  bool fail_reads = false;

  int SetAttributes(const std::string& path, uint8_t attributes) override {
    return fail_attributes ? EPERM
                           : HostFileSystem::SetAttributes(path, attributes);
  }
  int Create(const std::string& path, bool exclusive,
             std::unique_ptr<File>* file) override {
    int rc = HostFileSystem::Create(path, exclusive, file);
    if (rc == 0)
      *file = std::make_unique<Wrapped>(std::move(*file), fail_writes);
    return rc;
  }
  int OpenRead(const std::string& path, std::unique_ptr<File>* file) override {
    int rc = HostFileSystem::OpenRead(path, file);
    if (rc == 0)
      *file = std::make_unique<Wrapped>(std::move(*file), fail_reads);
    return rc;
  }

 private:
  // When failing, moves 3 bytes once and then reports an error.
  class Wrapped : public File {
   public:
    Wrapped(std::unique_ptr<File> inner, bool fail)
        : inner_(std::move(inner)), fail_(fail) {}
    int64_t Read(void* buffer, size_t n) override {
      if (!fail_) return inner_->Read(buffer, n);
      return calls_++ ? -1 : inner_->Read(buffer, n < 3 ? n : 3);
    }
    int64_t Write(const void* buffer, size_t n) override {
      if (!fail_) return inner_->Write(buffer, n);
      return calls_++ ? -1 : inner_->Write(buffer, n < 3 ? n : 3);
    }
    bool Seek(int64_t offset) override { return inner_->Seek(offset); }
    int64_t Size() override { return inner_->Size(); }
    int64_t Position() override { return inner_->Position(); }

   private:
    std::unique_ptr<File> inner_;
    bool fail_;
    int calls_ = 0;
  };
};

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

TEST(CopyPlainFile, KeepsContentAndDateOnEveryTransferPath) {
  DriveContext t;
  struct Case {
    const char* what;
    std::string content;
    bool wrapped;  // no host descriptors: the buffered loop
  } cases[] = {
      {"empty", "", false},
      {"small", "hello\r\n", false},
      {"large, in the kernel", Pattern(700000), false},
      {"empty, buffered", "", true},
      {"large, buffered", Pattern(700000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = t.Write("src/F", c.content, kDate);
    std::string target = t.Write("out/F", "old contents that are longer");
    host::drives::HostFileSystem host;
    WrappedFiles wrapped;
    host::drives::FileSystem& files =
        c.wrapped ? static_cast<host::drives::FileSystem&>(wrapped) : host;
    ASSERT_EQ(CopyPlainFile(files, target, source), kFileOk);
    EXPECT_EQ(t.Read("out/F"), c.content);
    EXPECT_EQ(t.MTime("out/F"), kDate);
  }
}

TEST(CopyPlainFile, FailuresReportTheirStatusAndKeepTheDate) {
  DriveContext t;
  std::string source = t.Write("src/F", Pattern(20000), kDate);
  std::filesystem::create_directories(t.Host("out"));
  struct Case {
    const char* what;
    bool fail_reads, fail_writes;
    int status;
  } cases[] = {
      {"read fails", true, false, kReadFailed},
      {"write fails", false, true, kWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WrappedFiles files;
    files.fail_reads = c.fail_reads;
    files.fail_writes = c.fail_writes;
    EXPECT_EQ(CopyPlainFile(files, t.Host("out/F"), source), c.status);
    EXPECT_EQ(t.Read("out/F"), Pattern(3));
    EXPECT_EQ(t.MTime("out/F"), kDate);
  }
}

TEST(CopyPlainFile, OpenFailures) {
  DriveContext t;
  host::drives::HostFileSystem files;
  std::string source = t.Write("src/F", "data", kDate);
  std::filesystem::create_directories(t.Host("out"));
  // A missing source leaves the target created and empty.
  EXPECT_EQ(CopyPlainFile(files, t.Host("out/G"), t.Host("src/missing")),
            kSourceUnavailable);
  EXPECT_TRUE(t.Exists("out/G"));
  EXPECT_EQ(t.Read("out/G"), "");
  EXPECT_EQ(CopyPlainFile(files, t.Host("no/such/dir/F"), source),
            kTargetUnavailable);
}

TEST(CopyPlainFile, ReadOnlyTargetIsMadeWritable) {
  DriveContext t;
  std::string source = t.Write("src/F", "new", kDate);
  std::string target = t.Write("out/F", "old");
  ::chmod(target.c_str(), 0444);
  host::drives::HostFileSystem files;
  ASSERT_EQ(CopyPlainFile(files, target, source), kFileOk);
  EXPECT_EQ(t.Read("out/F"), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);

  // When the read-only mark cannot be cleared, the message names the target.
  ::chmod(target.c_str(), 0444);
  WrappedFiles refusing;
  refusing.fail_attributes = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CopyPlainFile(refusing, target, source), kTargetUnavailable);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Can't change mode of " + target + "\n");
}

TEST(IsCompressedFile, NeedsTheExactSignatureAndAWholeHeader) {
  DriveContext t;
  const std::string signature = "VOREN LZW   1.00";
  struct Case {
    const char* what;
    std::string content;
    bool compressed;
  } cases[] = {
      {"signature and 100 bytes", signature + std::string(84, 'x'), true},
      {"signature, 99 bytes", signature + std::string(83, 'x'), false},
      {"lower-case signature", "voren lzw   1.00" + std::string(84, 'x'),
       false},
      {"empty", "", false},
      {"plain text", std::string(500, 'a'), false},
  };
  host::drives::HostFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsCompressedFile(files, t.Write("F", c.content)), c.compressed);
  }
  EXPECT_FALSE(IsCompressedFile(files, t.Host("missing")));
}

class CopyDirEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Map('A', {{t.Host("a"), false, ""}});
    t.AddScreen("INPUTFILE_UNAVAILABLE", 20, 0, {"input unavailable"});
    t.AddScreen("OUTPUTFILE_UNAVAILABLE", 21, 0, {"output unavailable"});
    t.AddScreen("COPYINGERROR", 22, 0, {"copying error"});
  }
  // The exit code CopyDirEntry ended with, or -1 when it returned.
  int Copy(const std::string& d, const std::string& s, const std::string& n) {
    try {
      CopyDirEntry(t.context, d, s, n);
    } catch (const Ended& e) {
      return e.code;
    }
    return -1;
  }
  DriveContext t;
};

TEST_F(CopyDirEntryTest, CopiesFilesAndLeavesDirectoriesAndDotNames) {
  t.Write("a/README.TXT", "read me", kDate);
  t.Write("a/.HIDDEN", "x");
  std::filesystem::create_directories(t.Host("a/SUB"));
  std::filesystem::create_directories(t.Host("c/DEST"));
  for (const char* destination : {"C:\\DEST", "C:\\DEST\\"}) {
    SCOPED_TRACE(destination);
    std::filesystem::remove(t.Host("c/DEST/README.TXT"));
    EXPECT_EQ(Copy(destination, "A:", "README.TXT"), -1);
    EXPECT_EQ(t.Read("c/DEST/README.TXT"), "read me");
    EXPECT_EQ(t.MTime("c/DEST/README.TXT"), kDate);
  }
  for (const char* name : {".", "..", ".HIDDEN", "SUB"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Copy("C:\\DEST", "A:\\", name), -1);
  }
  EXPECT_FALSE(t.Exists("c/DEST/.HIDDEN"));
  EXPECT_FALSE(t.Exists("c/DEST/SUB"));
}

TEST_F(CopyDirEntryTest, FailuresShowTheirScreenAndEndWithCode10) {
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

TEST(StopOnCopyError, WithoutScreensLeavesTheConsoleAsItWas) {
  DriveContext t;
  for (int status :
       {kSourceUnavailable, kTargetUnavailable, kReadFailed, kDamagedFile}) {
    SCOPED_TRACE(status);
    t.Fill('#');
    try {
      StopOnCopyError(t.context, status);
    } catch (const Ended& e) {
      EXPECT_EQ(e.code, 10);
    }
    EXPECT_EQ(t.Chars(20, 0, 80), std::string(80, '#'));
  }
}

TEST(StopOnDiskError, ClearsAndShowsDiskError) {
  DriveContext t;
  t.AddScreen("DISKERROR", 10, 4, {"disk error"});
  t.Fill('#');
  try {
    StopOnDiskError(t.context);
    FAIL() << "returned";
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 10);
  }
  EXPECT_EQ(t.Row(10), "    disk error");
  EXPECT_EQ(t.Ch(0, 0), ' ');
}

}  // namespace
}  // namespace install::files
