// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end installs of the sample product from its built disks: the
// installed tree byte for byte and date for date, disks found by label,
// a wrong disk, QUIT at a disk prompt and hidden files on an image.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "host/drives/drive_test_util.h"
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

TEST(SampleInstall, MissingDriveDirectoriesAreMadeOnlyWhenWrittenTo) {
  // C: and D: name directories that do not exist yet; the installation
  // writes to C: only.
  TempDir dir;
  e2e::Run run = e2e::RunInstall(
      dir, sample::Keys("F1"),
      {"--drive", "A:=" + sample::DriveA(), "--drive",
       "C:=" + dir.path() + "/new/c", "--drive", "D:=" + dir.path() + "/new/d",
       "--profile", dir.path() + "/profile.db", "C:\\WINDOWS"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectTree(dir.path() + "/new/c/SAMPLE", BaseFiles());
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/new/d"));
  EXPECT_NE(
      run.err.find("created directory " + dir.path() + "/new/c for drive C:"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("drive D:"), std::string::npos) << run.err;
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

// The sample's disks turned into other kinds of media: ImageDisk images
// (interleaved, with fill sectors), a 1.68 MB distribution-format floppy,
// CD images, in any order and under names that say nothing of their kind.
class SampleMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    e_ = sample::Examples();
    if (system("command -v genisoimage mcopy mkfs.fat >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "genisoimage, mtools or dosfstools not installed";
  }
  // disk1.img as an ImageDisk image at `path`.
  void ImageDisk(const std::string& path,
                 host::drives::test_util::Conversion conversion = {}) {
    conversion.sectors_per_track = 18;
    std::vector<uint8_t> imd = host::drives::test_util::ToImageDisk(
        e2e::ReadFile(e_ + "/disk1.img"), conversion);
    dir_.Write(path.substr(dir_.path().size() + 1),
               std::string(imd.begin(), imd.end()));
  }
  // A CD image of a staged disk, labelled as that disk.
  void Iso(int disk, const std::string& path) {
    std::string command =
        "genisoimage -quiet -V SAMPLE" + std::to_string(disk) + " -o '" + path +
        "' '" + e_ + "/stage/disk" + std::to_string(disk) + "' 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  e2e::Run Install(const std::string& drive_a) {
    return e2e::RunInstall(dir_, sample::Keys("F1"),
                           sample::Args(dir_, drive_a));
  }
  std::string e_;
  TempDir dir_;
};

TEST_F(SampleMedia, EveryKindOfMediumInstallsTheSameTree) {
  std::string d = dir_.path();
  host::drives::test_util::Conversion interleaved;
  interleaved.interleave = 5;
  ImageDisk(d + "/disk1.imd", interleaved);
  ImageDisk(d + "/first.img");  // an ImageDisk image under a raw image's name
  Iso(2, d + "/disk2.iso");
  Iso(2, d + "/second.dat");
  // Disk 1 as a 1.68 MB floppy of 21 sectors a track and 2 KiB clusters.
  ASSERT_EQ(system(("mkfs.fat -C -g 2/21 -s 4 -r 16 -f 2 -n SAMPLE1 '" + d +
                    "/dmf.img' 1680 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy "
                    "-m -s -i '" +
                    d + "/dmf.img' '" + e_ + "'/stage/disk1/* ::")
                       .c_str()),
            0);
  std::string disk2 = e_ + "/disk2.img", disk3 = e_ + "/disk3@SAMPLE3";
  struct Case {
    const char* what;
    std::string drive_a;
  } cases[] = {
      {"ImageDisk, raw, directory", d + "/disk1.imd," + disk2 + "," + disk3},
      // Disk 1 first: it holds the control file.
      {"ImageDisk, directory, raw: out of order",
       d + "/disk1.imd," + disk3 + "," + disk2},
      {"kinds known by content",
       d + "/first.img," + d + "/second.dat," + disk3},
      {"distribution floppy and CD",
       d + "/dmf.img," + d + "/disk2.iso," + disk3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(d + "/c");
    e2e::Run run = Install(c.drive_a);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::map<std::string, Entry> expected = BaseFiles();
    if (c.drive_a.find("iso") != std::string::npos) {
      // A CD keeps the seconds as they were; the staged files have them.
      expected["SAMPLE.HLP"].mtime = Built("stage/packed/SAMPLE.HLP").mtime;
    }
    ExpectTree(d + "/c/SAMPLE", expected);
  }
}

TEST_F(SampleMedia, DamagedImagesEndCleanly) {
  std::string d = dir_.path();
  std::string raw = e2e::ReadFile(e_ + "/disk1.img");
  // The first sector of README.TXT's data, from its directory entry.
  size_t entry = raw.find("README  TXT", 19 * 512);
  ASSERT_NE(entry, std::string::npos);
  uint32_t cluster = static_cast<uint8_t>(raw[entry + 26]) |
                     static_cast<uint8_t>(raw[entry + 27]) << 8;
  uint32_t sector = 33 + (cluster - 2);
  host::drives::test_util::Conversion bad_sector;
  bad_sector.types = {{sector, 5}};  // recorded with a data error
  ImageDisk(d + "/bad.imd", bad_sector);
  // Cut inside a file that is copied, as a transfer that broke off leaves
  // an image.
  auto cut_inside = [&](const std::string& path, const std::string& file) {
    std::string image = e2e::ReadFile(path);
    size_t at = image.find(file.substr(0, 64));
    ASSERT_NE(at, std::string::npos) << path;
    std::filesystem::resize_file(path, at + 10);
  };
  ImageDisk(d + "/cut.imd");
  cut_inside(d + "/cut.imd", Built("stage/disk1/SAMPLE.INI").content);
  // Cut inside the control file: it cannot be read whole.
  ImageDisk(d + "/cut-ctl.imd");
  cut_inside(d + "/cut-ctl.imd", Built("stage/disk1/INSTALL.CTL").content);
  Iso(2, d + "/cut.iso");
  cut_inside(d + "/cut.iso", Built("stage/disk2/SAMPLE.HL_").content);
  // A CD whose DOCS directory record leads back to the root: a loop.
  Iso(2, d + "/loop.iso");
  {
    std::string iso = e2e::ReadFile(d + "/loop.iso");
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(iso[at])) | uint32_t(uint8_t(iso[at + 1])) << 8 |
             uint32_t(uint8_t(iso[at + 2])) << 16 |
             uint32_t(uint8_t(iso[at + 3])) << 24;
    };
    size_t root = 16 * 2048 + 156;  // the root's record in the descriptor
    size_t extent = size_t{le32(root + 2)} * 2048;
    for (size_t at = extent; at < extent + 2048 && iso[at] != 0;
         at += uint8_t(iso[at])) {
      if (iso.compare(at + 33, 4, "DOCS") == 0 && iso[at + 32] == 4) {
        iso.replace(at + 2, 16, iso, root + 2, 16);  // extent and length
        break;
      }
    }
    dir_.Write("loop.iso", iso);
  }
  dir_.Write("junk.img", std::string(5000, 'j'));
  std::string disk2 = e_ + "/disk2.img", disk3 = e_ + "/disk3@SAMPLE3";
  struct Case {
    const char* what;
    std::string drive_a;
    int exit_code;
    const char* says;  // on standard error, for a refusal
  } cases[] = {
      {"a data error in a file", d + "/bad.imd," + disk2 + "," + disk3, 10, ""},
      {"ImageDisk cut short", d + "/cut.imd," + disk2 + "," + disk3, 10, ""},
      {"control file cut short", d + "/cut-ctl.imd," + disk2, 1, ""},
      {"CD cut short", e_ + "/disk1.img," + d + "/cut.iso," + disk3, 10, ""},
      // The copy goes down the loop until its paths grow too long.
      {"CD with a directory loop",
       e_ + "/disk1.img," + d + "/loop.iso," + disk3, 10, ""},
      {"no image at all", d + "/junk.img," + disk2, 2,
       "not a disk image this program reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(d + "/c");
    e2e::Run run = Install(c.drive_a);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Nothing was written anywhere but drive C: and the record of the run.
    for (const auto& [path, entry] : sample::Tree(d))
      EXPECT_TRUE(
          path.rfind("c/", 0) == 0 || path.find('/') == std::string::npos ||
          path.rfind("screens", 0) == 0 || path.rfind("xdg-state/", 0) == 0)
          << path;
  }
}

}  // namespace
