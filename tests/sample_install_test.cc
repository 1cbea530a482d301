// End-to-end installs of the sample product from its built disks: the
// installed tree byte for byte and date for date, disks found by label,
// a wrong disk, QUIT at a disk prompt and hidden files on an image.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/e2e.h"
#include "tests/sample_disks.h"

namespace {

using e2e::TempDir;
using sample::Built;
using sample::Entry;

// What BASE installs from the three disks without optional files.
std::map<std::string, Entry> BaseFiles() {
  return {
      {"README.TXT", Built("stage/disk1/README.TXT")},
      {"SAMPLE.INI", Built("stage/disk1/SAMPLE.INI")},
      {"SAMPLE.EXE", Built("stage/packed/SAMPLE.EXE")},
      {"SAMPLE.HLP", Built("stage/packed/SAMPLE.HLP")},
      {"DOCS/MANUAL.TXT", Built("stage/disk2/DOCS/MANUAL.TXT")},
      {"SAMPLE.BAT", Built("disk3/SAMPLE.BAT")},
      {"BIGDATA.DAT",
       {Built("stage/BIGDATA.DAT").content, Built("disk3/BIGDATA.003").mtime}},
  };
}

// Compares an installed tree with the expected one. FAT keeps times in
// 2-second steps; the sample's dates are on even seconds.
void ExpectTree(const std::string& root,
                const std::map<std::string, Entry>& expected) {
  std::map<std::string, Entry> installed = sample::Tree(root);
  for (const auto& [path, entry] : expected) {
    SCOPED_TRACE(path);
    auto it = installed.find(path);
    ASSERT_NE(it, installed.end()) << "not installed";
    EXPECT_TRUE(it->second.content == entry.content) << "content differs";
    EXPECT_EQ(it->second.mtime, entry.mtime);
  }
  for (const auto& [path, entry] : installed)
    EXPECT_TRUE(expected.count(path)) << "unexpected file " << path;
}

TEST(SampleInstall, InstallsTheTreeWithOptionalFilesOnlyWhenMarked) {
  std::map<std::string, Entry> all = BaseFiles();
  all["TUTOR.TXT"] = Built("stage/disk2/TUTOR.TXT");
  all["SAMPLES/LETTER.DOC"] = Built("disk3/SAMPLES/LETTER.DOC");
  all["SAMPLES/PRICES.CSV"] = Built("disk3/SAMPLES/PRICES.CSV");
  std::map<std::string, Entry> tutor_only = BaseFiles();
  tutor_only["TUTOR.TXT"] = all["TUTOR.TXT"];
  struct Case {
    const char* what;
    const char* select;  // keys in the optional-files menu
    std::map<std::string, Entry> expected;
  } cases[] = {
      {"none marked", "F1", BaseFiles()},
      {"tutorial marked", "ENTER F1", tutor_only},
      {"everything marked", "DOWN DOWN ENTER F1", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    e2e::Run run =
        e2e::RunInstall(dir, sample::Keys(c.select), sample::Args(dir));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ExpectTree(dir.path() + "/c/SAMPLE", c.expected);
  }
}

TEST(SampleInstall, DisksGivenOutOfOrderAreFoundByLabel) {
  std::string e = sample::Examples();
  TempDir dir;
  e2e::Run run = e2e::RunInstall(
      dir, sample::Keys("F1"),
      sample::Args(
          dir, e + "/disk1.img," + e + "/disk3@SAMPLE3," + e + "/disk2.img"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectTree(dir.path() + "/c/SAMPLE", BaseFiles());
  EXPECT_EQ(run.screens.find("BEEP"), std::string::npos);
}

// Drive A: holds disk 1 and an unlabelled directory: disk 2 is never found.
TEST(SampleInstall, AWrongDiskBeepsAndQuitKeepsWhatWasCopied) {
  TempDir dir;
  dir.Write("blank/OTHER.TXT", "not a sample disk");
  e2e::Run run =
      e2e::RunInstall(dir,
                      // Disk 1, then disk 2 asked for three times and QUIT; the
                      // main menu comes back and "Leave Setup" ends the run.
                      "ENTER\nENTER F1\nF1\nENTER ENTER\nENTER ENTER ENTER q\n"
                      "END ENTER F1\n",
                      sample::Args(dir, sample::Examples() + "/disk1.img," +
                                            dir.path() + "/blank"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> screens = e2e::SplitScreens(run.screens);
  std::vector<e2e::PauseScreen> pauses = e2e::PauseScreens(run.screens);
  int prompts = 0;
  for (const std::string& s : screens)
    if (s.find("\"Sample Office DISK 2\"") != std::string::npos) ++prompts;
  // Three prompts; the first two wrong answers each show the wrong-disk
  // screen over the prompt for six seconds.
  EXPECT_EQ(prompts, 3 + 2);
  // POST's farewell pause comes last.
  ASSERT_EQ(pauses.size(), 3u) << run.screens;
  EXPECT_EQ(pauses.back().seconds, 2);
  pauses.pop_back();
  for (const e2e::PauseScreen& pause : pauses) {
    EXPECT_EQ(pause.seconds, 6);
    EXPECT_NE(pause.screen.find("That is not the right disk. Please insert "
                                "DISK 2."),
              std::string::npos)
        << pause.screen;
    EXPECT_NE(pause.screen.find("\"Sample Office DISK 2\""), std::string::npos)
        << pause.screen;
  }
  size_t beeps = 0;
  for (size_t at = 0;
       (at = run.screens.find("BEEP\n", at)) != std::string::npos; ++at)
    ++beeps;
  EXPECT_GE(beeps, 2u);
  // Disk 1 stays installed; the stopped package went no further.
  std::map<std::string, Entry> installed =
      sample::Tree(dir.path() + "/c/SAMPLE");
  EXPECT_TRUE(installed.count("README.TXT"));
  EXPECT_TRUE(installed.count("SAMPLE.EXE"));
  EXPECT_TRUE(installed.count("BIGDATA.001"));
  EXPECT_FALSE(installed.count("OTHER.TXT"));
  EXPECT_FALSE(installed.count("SAMPLE.HLP"));
  EXPECT_FALSE(installed.count("BIGDATA.DAT"));
  EXPECT_EQ(run.screens.find("are installed in"), std::string::npos);
}

TEST(SampleInstall, HiddenFilesOnAnImageAreNotCopied) {
  if (system("command -v mattrib >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mtools not installed";
  TempDir dir;
  std::string image = dir.path() + "/disk1.img";
  std::filesystem::copy_file(sample::Examples() + "/disk1.img", image);
  std::string command =
      "MTOOLS_SKIP_CHECK=1 mattrib -i '" + image +
      "' +h ::/README.TXT && MTOOLS_SKIP_CHECK=1 mattrib -i '" + image +
      "' +s ::/SAMPLE.INI";
  ASSERT_EQ(system(command.c_str()), 0);
  std::string e = sample::Examples();
  e2e::Run run =
      e2e::RunInstall(dir, sample::Keys("F1"),
                      sample::Args(dir, image + "," + e + "/disk2.img," + e +
                                            "/disk3@SAMPLE3"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, Entry> expected = BaseFiles();
  expected.erase("README.TXT");
  expected.erase("SAMPLE.INI");
  ExpectTree(dir.path() + "/c/SAMPLE", expected);
}

}  // namespace
