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
  // None of a, a/b and a/b/c exists yet, so one call has to make all three.
  EXPECT_TRUE(MakeDirectories(dir / "a/b/c").ok());
  EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
  EXPECT_TRUE(MakeDirectories(dir / "a/b/c").ok());  // there already
  WriteFile(dir / "file", "x");
  // A plain file blocks the call both as the last component and as a parent. In both cases the
  // error must be kNotADirectory, so a caller can't take an existing file for success.
  EXPECT_EQ(MakeDirectories(dir / "file"), Error::kNotADirectory);
  EXPECT_EQ(MakeDirectories(dir / "file/sub"), Error::kNotADirectory);
}

// A link anywhere below the root, the last component included, is found
// by both ways of looking; what lies past a missing or plain component is
// not; the root itself is not looked at.
TEST(System, LinksBelowARootAreFoundAsLinkBelowFindsThem) {
  TempDir dir;
  const std::string root = dir / "root";
  ASSERT_TRUE(MakeDirectories(root + "/a/b").ok());
  ASSERT_TRUE(MakeDirectories(dir / "outside").ok());
  WriteFile(root + "/a/b/file", "x");
  WriteFile(dir / "outside/file", "x");
  // The target is relative and resolves to root/a, so this link never leaves the root. It must
  // still be reported, because the question is whether a link is passed, not where it leads.
  ASSERT_EQ(::symlink("a", (root + "/inside").c_str()), 0);
  // This link is absolute and leads out of the root. It serves both as a middle component
  // (a/out/file) and as the last one (a/out).
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/a/out").c_str()), 0);
  ASSERT_EQ(::symlink("file", (root + "/a/b/last").c_str()), 0);
  // The root itself is reached through this link. Only components after the root count, so paths
  // given below it are still free of links.
  ASSERT_EQ(::symlink(root.c_str(), (dir / "link-to-root").c_str()), 0);
  // The order of components decides the answer. In inside/missing the link comes before the
  // missing name, so the answer is true. In a/missing/deeper/file and a/b/file/past the walk ends
  // at a missing name or a plain file without having met a link, so it is false. A path outside
  // the root is false as well.
  const struct {
    std::string root, path;
    bool link;
  } kCases[] = {
      {root, root + "/a/b/file", false},
      {root, root + "/a/b/missing", false},
      {root, root + "/a/missing/deeper/file", false},
      {root, root + "/a/b/file/past", false},
      {root, root, false},
      {root, dir / "outside/file", false},
      {root, root + "/inside/b/file", true},
      {root, root + "/a/out/file", true},
      {root, root + "/a/out", true},
      {root, root + "/a/b/last", true},
      {root, root + "/inside/missing", true},
      {dir / "link-to-root", dir / "link-to-root/a/b/file", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LinkBelow(c.root, c.path), c.link);
    EXPECT_EQ(LinksBelow(c.root).Below(c.path), c.link);
  }
}

TEST(System, ExecutableFilesAreRegularAndRunnable) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  WriteFile(dir / "tool", "#!/bin/sh\n");
  // The two files differ for this test in their execute bits, which are set here for tool alone.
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
  // A null value removes the variable while "" sets it to empty, so the cases can tell unset from
  // empty.
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  // The environment belongs to the whole process and each case overwrites all four variables. The
  // last case must stay the one with null values: it leaves HOME and the XDG variables unset,
  // which the checks after the loop rely on.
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
  // The file name is fixed here, so the built test program has to be called system_test.
  EXPECT_TRUE(IsExecutableFile(dir + "/system_test"));
}

TEST(System, AbsolutePathResolvesDotsInTheTextAlone) {
  char buffer[4096];
  ASSERT_TRUE(getcwd(buffer, sizeof buffer));
  // Wanted results for relative paths are built from the actual working directory, so the test can
  // be started anywhere. The paths themselves need not exist.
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
