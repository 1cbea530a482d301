// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing an installation from its record, end to end, where the order of
// the undoing and the record of what failed decide whether the user's files
// come through: edits of one file taken back last to first, and changes that
// failed during the run left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;

class UndoOrder : public ::testing::Test {
 protected:
  // Runs the control file `ctl` (DOS text made here) from drive A: with
  // `keys`; C: is dir/c.
  e2e::Run Install(const std::string& ctl, const std::string& keys) {
    dir_.Write("disk/INSTALL.CTL", e2e::Dos(ctl));
    fs::create_directories(C());
    return e2e::RunInstall(
        dir_, keys,
        {"--drive", "A:=" + dir_.path() + "/disk@ONE", "--drive", "C:=" + C(),
         "--profile", dir_.path() + "/profile.db"},
        {"XDG_STATE_HOME=" + dir_.path() + "/state"});
  }
  // Undoes the one installation recorded.
  e2e::Run Uninstall() {
    std::string manifest;
    for (const auto& run :
         fs::directory_iterator(dir_.path() + "/state/ctlinstall/installs"))
      manifest = run.path() / "manifest.json";
    return e2e::RunProgram(e2e::Program("ctlinstall"),
                           {"--uninstall", manifest});
  }
  std::string C() const { return dir_.path() + "/c"; }

  e2e::TempDir dir_;
};

// Three sections alike get the same line, each by its own rewrite, and the
// user changes the file afterwards, so the edits are taken back line by line
// rather than by restoring a saved copy. Each edit's lines then appear more
// than once in the file: only at its own place, undone last to first, does
// each one find its lines.
TEST_F(UndoOrder, EditsOfAFileAreTakenBackLastToFirst) {
  const std::string ini =
      "[b]\r\nx=1\r\n\r\n[c]\r\nx=1\r\n\r\n[d]\r\nx=1\r\n\r\n[e]\r\nz=9\r\n";
  dir_.Write("c/WINDOWS/WIN.INI", ini);
  e2e::Run run = Install(
      "DEFINE WINDIR,C:\\WINDOWS\nPRE\n{\nWINUPDATE WINDIR\n{\n"
      "[b],y=2\n[c],y=2\n[d],y=2\n}\nEXIT\n}\n",
      "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string installed = e2e::ReadFile(C() + "/WINDOWS/WIN.INI");
  ASSERT_EQ(installed,
            "[b]\r\nx=1\r\ny=2\r\n\r\n[c]\r\nx=1\r\ny=2\r\n\r\n"
            "[d]\r\nx=1\r\ny=2\r\n\r\n[e]\r\nz=9\r\n");
  installed.replace(installed.find("z=9"), 3, "z=10");  // the user's change
  std::ofstream(C() + "/WINDOWS/WIN.INI", std::ios::binary) << installed;

  e2e::Run undo = Uninstall();
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  std::string expected = ini;
  expected.replace(expected.find("z=9"), 3, "z=10");
  EXPECT_EQ(e2e::ReadFile(C() + "/WINDOWS/WIN.INI"), expected) << undo.out;
}

// A DELETE of a missing file and a COPY onto a directory of the same name
// both fail; the run ends on the copy's error. The user then puts files of
// their own at both places: undoing must remove what the run did make and
// leave the user's files, as the run never touched them.
TEST_F(UndoOrder, ChangesThatFailedAreLeftAlone) {
  dir_.Write("disk/A.TXT", "a\r\n");
  dir_.Write("disk/B.TXT", "b\r\n");
  fs::create_directories(C() + "/OUT/B.TXT");
  e2e::Run run = Install(
      "DEFINE DEST,C:\\OUT\nKEY\n{\nCONTINUE,c\nQUIT,q\n}\n"
      "SCREEN COPYING,5,5\n{\nCopying: $(CUR)\n}\n"
      "PRE\n{\nDELETE DEST,GONE.TXT\n}\n"
      "PACKAGE COPY,Copy the disk,9,DEST\n{\nDISKS SET\n{\n"
      "DISK 1,ONE,,COPYING\n{\nEXCEPT INSTALL.CTL\n}\n}\nCOPY SET\n}\n"
      "PACKAGE QUIT,Leave,0,DEST\n{\nEXIT\n}\n",
      "ENTER F1\nENTER\n");
  ASSERT_EQ(run.exit_code, 10) << run.err;
  ASSERT_EQ(e2e::ReadFile(C() + "/OUT/A.TXT"), "a\r\n");
  fs::remove(C() + "/OUT/B.TXT");
  dir_.Write("c/OUT/B.TXT", "mine\r\n");
  dir_.Write("c/OUT/GONE.TXT", "mine too\r\n");

  e2e::Run undo = Uninstall();
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  // One step: the file the run made.
  EXPECT_EQ(undo.out.rfind("removed C:\\OUT\\A.TXT", 0), 0u) << undo.out;
  EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'), 1) << undo.out;
  EXPECT_FALSE(fs::exists(C() + "/OUT/A.TXT"));
  EXPECT_EQ(e2e::ReadFile(C() + "/OUT/B.TXT"), "mine\r\n");
  EXPECT_EQ(e2e::ReadFile(C() + "/OUT/GONE.TXT"), "mine too\r\n");
}

}  // namespace
