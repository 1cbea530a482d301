// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the host operations on the process and its directories.
#include "host/system/system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/drives/drive_test_util.h"

namespace host::system {
namespace {

using drives::test_util::TempDir;
using drives::test_util::WriteFile;

TEST(System, MakeDirectoriesMakesEveryMissingParent) {
  TempDir dir;
  EXPECT_TRUE(MakeDirectories(dir / "a/b/c").ok());
  EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
  EXPECT_TRUE(MakeDirectories(dir / "a/b/c").ok());  // there already
  WriteFile(dir / "file", "x");
  EXPECT_EQ(MakeDirectories(dir / "file"), Error::kNotADirectory);
  EXPECT_EQ(MakeDirectories(dir / "file/sub"), Error::kNotADirectory);
}

TEST(System, ExecutableFilesAreRegularAndRunnable) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  WriteFile(dir / "tool", "#!/bin/sh\n");
  chmod((dir / "tool").c_str(), 0755);
  EXPECT_TRUE(IsExecutableFile(dir / "tool"));
  EXPECT_FALSE(IsExecutableFile(dir / "plain"));
  EXPECT_FALSE(IsExecutableFile(dir.path()));  // a directory is searchable
  EXPECT_FALSE(IsExecutableFile(dir / "missing"));
}

TEST(System, BaseDirectoriesFollowXdgThenHome) {
  struct Case {
    const char* xdg;  // every XDG variable; nullptr: unset
    const char* home;
    std::string want_data, want_config, want_state;
  } cases[] = {
      {"/x", "/h", "/x", "/x", "/x"},
      {"", "/h", "/h/.local/share", "/h/.config", "/h/.local/state"},
      {"rel", "/h", "/h/.local/share", "/h/.config", "/h/.local/state"},
      {nullptr, nullptr, "", "", ""},
  };
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_data);
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
      set(name, c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(BaseDirectoryOrNone(BaseDirectory::kData), c.want_data);
    EXPECT_EQ(BaseDirectoryOrNone(BaseDirectory::kConfig), c.want_config);
    EXPECT_EQ(BaseDirectoryOrNone(BaseDirectory::kState), c.want_state);
  }
  // Without a home, the programs' own directories fall back to ".".
  EXPECT_EQ(BaseDirectoryPath(BaseDirectory::kData), "./.local/share");
  EXPECT_EQ(BaseDirectoryPath(BaseDirectory::kConfig), "./.config");
}

TEST(System, ProgramDirectoryHoldsThisTest) {
  std::string dir = ProgramDirectory();
  EXPECT_TRUE(IsExecutableFile(dir + "/system_test"));
}

TEST(System, AbsolutePathResolvesDotsInTheTextAlone) {
  char buffer[4096];
  ASSERT_TRUE(getcwd(buffer, sizeof buffer));
  std::string cwd = buffer;
  struct Case {
    const char* path;
    std::string absolute;
  } cases[] = {
      {"/a/./b//c", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"disks/one.img", cwd + "/disks/one.img"},
      {"./disks/../one.img", cwd + "/one.img"},
      {"disks/", cwd + "/disks"},
      {".", cwd},
      {"/", "/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AbsolutePath(c.path), c.absolute) << c.path;
}

}  // namespace
}  // namespace host::system
