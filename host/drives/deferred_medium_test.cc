// SPDX-License-Identifier: GPL-3.0-or-later
// A drive on a directory that does not exist yet: read like an empty root,
// made with its parents by the first write, and told of it once.
#include "host/drives/deferred_medium.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/drives/drive_table.h"
#include "host/drives/drive_test_util.h"

namespace host::drives {
namespace {

using test_util::TempDir;

// Runs a DeferredDirectoryMedium through a DriveTable as drive C: and checks both the returned
// errors and what appears on the host. Map mounts a path below the temporary directory and has the
// notice append to made_, so the length of made_ counts how often the medium reported making its
// directory. Exists looks at the host directly, past the drive.
class DeferredMediumTest : public ::testing::Test {
 protected:
  // Drive C: on host_path, noting every time the medium makes it.
  void Map(const std::string& host_path) {
    std::vector<std::unique_ptr<Medium>> media;
    media.push_back(std::make_unique<DeferredDirectoryMedium>(
        host_path, "",
        [this](const std::string& made) { made_.push_back(made); }));
    std::string err;
    ASSERT_TRUE(drives_.Insert('C', std::move(media), &err)) << err;
  }
  bool Exists(const std::string& name) {
    return std::filesystem::exists(dir_ / name);
  }

  // Declared before drives_, so it is destroyed after the media that work below it.
  TempDir dir_;
  DriveTable drives_;
  std::vector<std::string> made_;
};

TEST_F(DeferredMediumTest, ReadingAndFailedWritesMakeNothing) {
  Map(dir_ / "new/c");
  FileStatus status;
  ASSERT_EQ(drives_.Stat("C:\\", &status), host::Error::kNone);
  EXPECT_TRUE(status.directory);
  std::vector<DirEntry> entries;
  EXPECT_EQ(drives_.List("C:\\", &entries), host::Error::kNone);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(drives_.List("C:\\SUB", &entries), host::Error::kNotFound);
  std::unique_ptr<File> file;
  EXPECT_EQ(drives_.OpenRead("C:\\A.TXT", &file), host::Error::kNotFound);
  EXPECT_EQ(drives_.OpenReadWrite("C:\\A.TXT", &file), host::Error::kNotFound);
  Allocation space;
  // Answered from the nearest existing ancestor of new/c, without making either level.
  EXPECT_TRUE(drives_.FreeSpace(3, &space));  // C:
  // Writes that would fail on the directory itself fail the same way.
  EXPECT_EQ(drives_.Create("C:\\SUB\\A.TXT", false, &file),
            host::Error::kNotFound);
  EXPECT_EQ(drives_.MakeDirectory("C:\\SUB\\DEEPER"), host::Error::kNotFound);
  EXPECT_EQ(drives_.Remove("C:\\A.TXT"), host::Error::kNotFound);
  EXPECT_EQ(drives_.Rename("C:\\A.TXT", "C:\\B.TXT"), host::Error::kNotFound);
  EXPECT_EQ(drives_.SetModTime("C:\\A.TXT", 1000000000),
            host::Error::kNotFound);
  // The upper of the two missing levels: its absence shows that no parent was made either.
  EXPECT_FALSE(Exists("new"));
  EXPECT_TRUE(made_.empty());
}

TEST_F(DeferredMediumTest, FirstWriteMakesTheDirectoryOnce) {
  struct Case {
    const char* what;
    std::function<host::Error(DriveTable&)> write;
    const char* host_file;  // what the write left on the host
  } cases[] = {
      {"a file",
       [](DriveTable& d) {
         std::unique_ptr<File> file;
         return d.Create("C:\\A.TXT", true, &file);
       },
       "A.TXT"},
      {"a directory", [](DriveTable& d) { return d.MakeDirectory("C:\\SUB"); },
       "SUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with both levels missing. Map then mounts a fresh medium, since the one
    // from the case before keeps its inner medium open on the removed directory.
    std::filesystem::remove_all(dir_ / "new");
    made_.clear();
    Map(dir_ / "new/c");
    ASSERT_EQ(c.write(drives_), host::Error::kNone);
    EXPECT_TRUE(Exists(std::string("new/c/") + c.host_file));
    // Stops the test on an empty list before made_[0] is read.
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0], dir_ / "new/c");
    // Later writes go to the directory that is now there, untold.
    std::unique_ptr<File> file;
    ASSERT_EQ(drives_.Create("C:\\B.TXT", false, &file), host::Error::kNone);
    EXPECT_TRUE(Exists("new/c/B.TXT"));
    EXPECT_EQ(made_.size(), 1u);
  }
}

TEST_F(DeferredMediumTest, ADirectoryMadeByOthersIsUsedAndNotTold) {
  Map(dir_ / "c");
  // Made after Map, so the medium was built while the directory was missing and has to notice it
  // on a later call.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "c"));
  test_util::WriteFile(dir_ / "c/OLD.TXT", "old");
  std::unique_ptr<File> file;
  EXPECT_EQ(drives_.OpenRead("C:\\OLD.TXT", &file), host::Error::kNone);
  // The read above already opened the inner medium, so this write finds it and makes no directory
  // to report.
  ASSERT_EQ(drives_.Create("C:\\NEW.TXT", false, &file), host::Error::kNone);
  EXPECT_TRUE(made_.empty());
}

TEST_F(DeferredMediumTest, ARelativePathIsTakenFromTheStartingDirectory) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  Map("rel/c");
  // Moves away before the first write: a path resolved only then would end up under /rel/c.
  ASSERT_EQ(chdir("/"), 0);
  std::unique_ptr<File> file;
  host::Error rc = drives_.Create("C:\\A.TXT", false, &file);
  // Goes back before rc is checked, because a failed ASSERT returns at once and would leave later
  // tests running in "/".
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(rc, host::Error::kNone);
  EXPECT_TRUE(Exists("rel/c/A.TXT"));
}

TEST_F(DeferredMediumTest, TheMadeDirectoryIsToldAsTheDriveNamesItsRoot) {
  // A path spelled with "." and ".." is told as the drive's root resolves,
  // so that a record of the made directory matches later lookups.
  Map(dir_ / "x/.././new/./c");
  ASSERT_EQ(drives_.MakeDirectory("C:\\SUB"), host::Error::kNone);
  std::string root;
  ASSERT_TRUE(drives_.HostPath("C:\\", &root));
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_EQ(made_[0], root);
  EXPECT_EQ(root, dir_ / "new/c");
}

}  // namespace
}  // namespace host::drives
