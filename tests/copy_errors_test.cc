// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end copy failures: a damaged image and read-only targets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e.h"
#include "tests/sample_disks.h"

namespace {

using e2e::TempDir;

// Makes the first file of a 1.44 MB FAT12 image (cluster 2, BIGDATA.001 on
// the sample's disk 1) a chain that loops on itself, in both FAT copies.
void LoopFirstCluster(const std::string& image) {
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  for (std::streamoff fat : {512, 512 + 9 * 512}) {
    char entry[2];
    f.seekg(fat + 3);
    f.read(entry, 2);
    entry[0] = 0x02;
    entry[1] = static_cast<char>(entry[1] & 0xF0);
    f.seekp(fat + 3);
    f.write(entry, 2);
  }
}

TEST(CopyErrors, ADamagedImageEndsOnCopyingError) {
  TempDir dir;
  std::string image = dir.path() + "/disk1.img";
  std::filesystem::copy_file(sample::Examples() + "/disk1.img", image);
  LoopFirstCluster(image);
  std::string e = sample::Examples();
  e2e::Run run =
      e2e::RunInstall(dir, sample::Keys("F1"),
                      sample::Args(dir, image + "," + e + "/disk2.img," + e +
                                            "/disk3@SAMPLE3"));
  EXPECT_EQ(run.exit_code, 10) << run.err;
  std::vector<std::string> screens = e2e::SplitScreens(run.screens);
  ASSERT_FALSE(screens.empty());
  EXPECT_NE(screens.back().find("Copying failed. Setup ends."),
            std::string::npos)
      << screens.back();
  // The copy screen is still below the error screen.
  EXPECT_NE(screens.back().find("BIGDATA.001"), std::string::npos)
      << screens.back();
}

TEST(CopyErrors, ReadOnlyTargets) {
  struct Case {
    const char* what;
    const char* file;  // made read-only in C:\SAMPLE before the run
    int exit_code;
    const char* screen;  // text on the last screen
  } cases[] = {
      // A plain copy makes its target writable and replaces it.
      {"plain copy", "README.TXT", 0, ""},
      // The expander does not: the target cannot be written.
      {"expanded file", "SAMPLE.EXE", 10,
       "A file cannot be written to the hard disk. Setup ends."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string target = dir.Write(std::string("c/SAMPLE/") + c.file, "old");
    ::chmod(target.c_str(), 0444);
    e2e::Run run = e2e::RunInstall(dir, sample::Keys("F1"), sample::Args(dir));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    std::vector<std::string> screens = e2e::SplitScreens(run.screens);
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens.back().find(c.screen), std::string::npos)
        << screens.back();
    if (c.exit_code == 0) {
      EXPECT_EQ(e2e::ReadFile(target),
                e2e::ReadFile(sample::Examples() + "/stage/disk1/README.TXT"));
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_TRUE(st.st_mode & S_IWUSR);
    }
  }
}

}  // namespace
