// SPDX-License-Identifier: GPL-3.0-or-later
// COPY into a directory of many names: every file lands, and names that are
// there already in other letter case are found and replaced, not doubled.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;

const char kCopyDisk[] =
    "DEFINE DEST,C:\\OUT\r\nKEY\r\n{\r\nCONTINUE,c\r\nQUIT,q\r\n}\r\n"
    "SCREEN COPYING,5,5\r\n{\r\nCopying: $(CUR)\r\n}\r\n"
    "PACKAGE COPY,Copy the disk,9,DEST\r\n{\r\nDISKS SET\r\n{\r\n"
    "DISK 1,ONE,,COPYING\r\n{\r\nEXCEPT INSTALL.CTL\r\n}\r\n}\r\n"
    "COPY SET\r\n}\r\n"
    "PACKAGE QUIT,Leave,0,DEST\r\n{\r\nEXIT\r\n}\r\n";

std::string Numbered(const char* format, int i) {
  char name[32];
  snprintf(name, sizeof name, format, i);
  return name;
}

TEST(BigDirectory, CopyIntoMoreNamesThanEverFitAListBefore) {
  e2e::TempDir dir;
  // The destination holds 9,000 names in lower case (more than the 8,192 a
  // directory's name list once held); the disk brings 300 new files and
  // three of the old names in capitals, which sort after the new ones, so
  // they are looked up once the list has taken the new names.
  constexpr int kOld = 9000, kNew = 300;
  const std::string out = dir.path() + "/c/OUT";
  fs::create_directories(out);
  for (int i = 0; i < kOld; ++i)
    std::ofstream(out + "/" + Numbered("old%04d.dat", i)) << "old";
  dir.Write("disk/INSTALL.CTL", kCopyDisk);
  for (int i = 0; i < kNew; ++i)
    dir.Write(Numbered("disk/NEW%04d.DAT", i), Numbered("new %d", i));
  const int replaced[] = {0, 4500, kOld - 1};
  for (int i : replaced)
    dir.Write(Numbered("disk/OLD%04d.DAT", i), Numbered("replaced %d", i));

  e2e::Run run = e2e::RunInstall(
      dir, "ENTER F1\nENTER\nDOWN ENTER F1\n",
      {"--drive", "A:=" + dir.path() + "/disk@ONE", "--drive",
       "C:=" + dir.path() + "/c", "--profile", dir.path() + "/profile.db"},
      {"XDG_STATE_HOME=" + dir.path() + "/xdg-state"});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names.size(), size_t{kOld + kNew}) << "a name was doubled or lost";
  for (int i = 0; i < kNew; ++i) {
    std::string name = Numbered("NEW%04d.DAT", i);
    ASSERT_EQ(e2e::ReadFile(out + "/" + name), Numbered("new %d", i)) << name;
  }
  for (int i : replaced) {
    std::string name = Numbered("old%04d.dat", i);
    EXPECT_EQ(e2e::ReadFile(out + "/" + name), Numbered("replaced %d", i))
        << name;
    EXPECT_FALSE(names.count(Numbered("OLD%04d.DAT", i)));
  }
  EXPECT_EQ(e2e::ReadFile(out + "/old0001.dat"), "old");

  // The record knows which files were there before.
  std::string manifest;
  for (const auto& r :
       fs::directory_iterator(dir.path() + "/xdg-state/ctlinstall/installs"))
    manifest = e2e::ReadFile((r.path() / "manifest.json").string());
  EXPECT_EQ(e2e::CountOf(manifest, "\"op\":\"replace\""), 3);
  EXPECT_EQ(e2e::CountOf(manifest, "\"op\":\"create\""), kNew);
}

}  // namespace
