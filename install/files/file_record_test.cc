// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of FileRecord over host paths.
#include "install/files/file_record.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace install::files {
namespace {

// Each test works in a directory of its own under /tmp, made before the body and deleted with its
// contents afterwards. A record goes through FileInit, then an open or create, then reads, seeks
// or writes, and the tests check the returned status along with the fields the call left behind.
// Input files are written with plain streams, outside the record.
class FileRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/file_record_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Make(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
  host::drives::HostFileSystem files_;
};

TEST_F(FileRecordTest, PathLimitRefusesLongerPathsWithoutTouchingThem) {
  // The slash takes one of the 123 characters: with a 28-character dir_, 94 letters follow it.
  std::string fits = dir_ + "/" + std::string(122 - dir_.size(), 'a');
  ASSERT_EQ(fits.size(), kFileRecordPathMax);
  std::string longer = fits + "b";
  FileRecord record;
  FileInit(&record, files_, fits);
  EXPECT_EQ(FileCreate(&record), kFileOk);
  FileClose(&record);
  EXPECT_EQ(FileOpenRead(&record), kFileOk);

  // Cut to 123 characters, this path would name the file created above and both calls would
  // succeed, so their failures also show that nothing is truncated.
  FileInit(&record, files_, longer);
  EXPECT_EQ(FileCreate(&record), kTargetUnavailable);
  EXPECT_EQ(FileOpenRead(&record), kSourceUnavailable);
  EXPECT_EQ(FileSetTime(&record, 0), kSetTimeFailed);
  EXPECT_FALSE(record.open);
  EXPECT_FALSE(std::filesystem::exists(longer));
}

TEST_F(FileRecordTest, ReadFailsAtEndAndOnShortReads) {
  FileRecord record;
  FileInit(&record, files_, Make("f", "hello"));
  ASSERT_EQ(FileOpenRead(&record), kFileOk);
  EXPECT_FALSE(record.writable);
  char buffer[16] = {};
  size_t got = 99;
  EXPECT_EQ(FileRead(&record, 3, buffer, &got), kFileOk);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(record.position, 3);
  // Two of the five bytes are left; they are still delivered and counted although the status is a
  // failure.
  EXPECT_EQ(FileRead(&record, 10, buffer + 3, &got), kReadFailed);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // At the end even a read of nothing fails.
  EXPECT_EQ(FileRead(&record, 0, buffer, &got), kReadFailed);
  EXPECT_EQ(FileLength(&record), 5);
  // FileLength left the offset at the end, where the empty read below would fail again.
  EXPECT_EQ(FileSeek(&record, 1), kFileOk);
  EXPECT_EQ(FileRead(&record, 0, buffer, &got), kFileOk);
  // A write on a record opened for reading fails.
  size_t written;
  EXPECT_EQ(FileWrite(&record, 1, "x", &written), kWriteFailed);
  EXPECT_EQ(FileSeek(&record, -1), kSeekFailed);
  EXPECT_EQ(record.position, -1);
}

TEST_F(FileRecordTest, ReadsWhatWasAddedAfterTheLengthWasTaken) {
  std::string path = Make("grows", "hello");
  FileRecord record;
  FileInit(&record, files_, path);
  ASSERT_EQ(FileOpenRead(&record), kFileOk);
  char buffer[16] = {};
  size_t got = 0;
  ASSERT_EQ(FileRead(&record, 5, buffer, &got), kFileOk);
  std::ofstream(path, std::ios::binary | std::ios::app) << " world";
  // The first read stopped exactly at the length known then, 5. This one succeeds only if the
  // length is asked again, giving 11.
  EXPECT_EQ(FileRead(&record, 6, buffer + 5, &got), kFileOk);
  EXPECT_EQ(std::string(buffer, 11), "hello world");
  EXPECT_EQ(record.position, 11);
  EXPECT_EQ(FileRead(&record, 1, buffer, &got), kReadFailed);
  // After a write the record reads back what it wrote.
  FileRecord out;
  FileInit(&out, files_, dir_ + "/rw");
  ASSERT_EQ(FileCreate(&out), kFileOk);
  size_t written = 0;
  ASSERT_EQ(FileWrite(&out, 4, "abcd", &written), kFileOk);
  // The write left the offset at 4; going back to 1 leaves "bcd" to read.
  ASSERT_EQ(FileSeek(&out, 1), kFileOk);
  EXPECT_EQ(FileRead(&out, 3, buffer, &got), kFileOk);
  EXPECT_EQ(std::string(buffer, 3), "bcd");
  EXPECT_EQ(out.position, 4);
}

TEST_F(FileRecordTest, CreateTruncatesWritesAndSetsTime) {
  std::string path = Make("out", "old contents");
  FileRecord record;
  FileInit(&record, files_, path);
  ASSERT_EQ(FileCreate(&record), kFileOk);
  EXPECT_TRUE(record.writable);
  size_t written;
  EXPECT_EQ(FileWrite(&record, 3, "new", &written), kFileOk);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(record.position, 3);
  // With the handle closed, the time has to be set by path.
  FileClose(&record);
  EXPECT_EQ(FileSetTime(&record, 1000000000), kFileOk);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The old contents had 12 bytes, so 3 proves the truncation.
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST_F(FileRecordTest, FailuresGiveTheirStatus) {
  std::string readonly = Make("ro", "x");
  // Deleting a file needs write permission on its directory, not on the file, so TearDown still
  // works.
  chmod(readonly.c_str(), 0444);
  FileRecord record;
  FileInit(&record, files_, readonly);
  EXPECT_EQ(FileCreate(&record), kTargetUnavailable);
  FileInit(&record, files_, dir_ + "/missing/file");
  EXPECT_EQ(FileCreate(&record), kTargetUnavailable);
  EXPECT_EQ(FileOpenRead(&record), kSourceUnavailable);
  EXPECT_EQ(FileSetTime(&record, 0), kSetTimeFailed);
  EXPECT_FALSE(record.system_error.ok());
}

}  // namespace
}  // namespace install::files
