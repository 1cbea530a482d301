// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end runs of install on control files: start-up, the main menu and
// its priority passes, prompts, exit codes and the screen transcript.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e.h"

namespace {

using e2e::Dos;
using e2e::RunInstall;
using e2e::SplitScreens;
using e2e::TempDir;

// Packages announce themselves on a screen and wait for a key, so the
// transcript shows the order in which they ran.
const char kFlowCtl[] = R"(# flow test
DEFINE WINDIR,none
KEY
{
CONTINUE,c
QUIT,q
}
SCREEN HELLO,2,2
{
Hello from drive $(DRIVE), version $(VERSION), windir $(WINDIR)
}
SCREEN MAINMENU,1,0
{
Main menu
}
SCREEN SAYLOW,5,5
{
running $(PACKAGE)
}
SCREEN BYE,3,3
{
bye
}
PRE
{
CLS
HELLO
OK
}
PACKAGE LOW,Low priority,1,WINDIR
{
CLS
SAYLOW
OK
}
PACKAGE HIGH,High priority,12,WINDIR
{
CLS
SAYLOW
OK
}
PACKAGE NEVER,Negative priority,-1,WINDIR
{
CLS
SAYLOW
OK
}
PACKAGE MID,Middle priority,9,WINDIR
{
CLS
SAYLOW
OK
}
PACKAGE QUIT,Leave,0,WINDIR
{
EXIT
}
POST
{
CLS
BYE
SLEEP 5
OK
}
)";

// Index of the first screen that contains `text` at or after `from`; -1 if
// none.
int FindScreen(const std::vector<std::string>& screens, const std::string& text,
               int from = 0) {
  for (int i = from; i < static_cast<int>(screens.size()); ++i)
    if (screens[i].find(text) != std::string::npos) return i;
  return -1;
}

TEST(InstallFlow, RunsMarkedPackagesByPriorityThenPost) {
  TempDir dir;
  dir.Write("a/install.ctl", Dos(kFlowCtl));
  // PRE's OK; mark LOW, HIGH, NEVER and MID; F1; answer the three packages
  // that run; then mark QUIT.
  e2e::Run run = RunInstall(dir,
                            "ENTER  ENTER DOWN ENTER DOWN ENTER DOWN ENTER F1 "
                            "c c c  DOWN DOWN DOWN DOWN ENTER F1  ENTER",
                            {"--drive", "A:=" + dir.path() + "/a", "C:\\WIN"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> screens = SplitScreens(run.screens);
  ASSERT_FALSE(screens.empty());
  EXPECT_GE(
      FindScreen(screens, "Hello from drive A:, version 3.09, windir C:\\WIN"),
      0);
  int menu = FindScreen(screens, "Main menu");
  ASSERT_GE(menu, 0);
  // The box is centred for the widest title (17): left = (80 - 19) / 2 = 30.
  EXPECT_NE(screens[menu].find("\n" + std::string(30, ' ') + "\u250c"),
            std::string::npos)
      << screens[menu];
  int high = FindScreen(screens, "running HIGH", menu);
  int mid = FindScreen(screens, "running MID", menu);
  int low = FindScreen(screens, "running LOW", menu);
  ASSERT_GE(high, 0);
  EXPECT_GT(mid, high);
  EXPECT_GT(low, mid);
  EXPECT_EQ(FindScreen(screens, "running NEVER"), -1);
  // Done packages come back with a bullet in the menu.
  int again = FindScreen(screens, "Main menu", low);
  ASSERT_GE(again, 0);
  EXPECT_NE(screens[again].find("\u2022High priority"), std::string::npos)
      << screens[again];
  // POST ran, then the final clear left an empty screen.
  EXPECT_GE(FindScreen(screens, "bye"), 0);
  EXPECT_EQ(screens.back().find_first_not_of("\n"), std::string::npos);
}

TEST(InstallFlow, QuitInPreEndsWithZeroBeforeTheMenu) {
  TempDir dir;
  dir.Write("a/install.ctl", Dos(kFlowCtl));
  e2e::Run run = RunInstall(dir, "x q", {"--drive", "A:=" + dir.path() + "/a"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(FindScreen(SplitScreens(run.screens), "Main menu"), -1);
  // The refused key beeped.
  EXPECT_NE(run.screens.find("\nBEEP\n"), std::string::npos);
}

TEST(InstallFlow, TheDefaultDriveCIsMadeOnlyWhenWrittenTo) {
  TempDir dir;
  // No control file; then one that only shows screens and quits.
  std::filesystem::create_directories(dir.path() + "/a0");
  e2e::Run missing =
      RunInstall(dir, "ENTER", {"--drive", "A:=" + dir.path() + "/a0"});
  EXPECT_EQ(missing.exit_code, 1) << missing.err;
  dir.Write("a/install.ctl", Dos(kFlowCtl));
  e2e::Run quit =
      RunInstall(dir, "x q", {"--drive", "A:=" + dir.path() + "/a"});
  EXPECT_EQ(quit.exit_code, 0) << quit.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/xdg-data"));
}

TEST(InstallFlow, StartPathNamesTheDriveOfTheControlFile) {
  TempDir dir;
  dir.Write("c/install.ctl", Dos(kFlowCtl));
  dir.Write("c/SETUP/install.ctl", "not this one");
  e2e::Run run = RunInstall(dir, "q",
                            {"--drive", "C:=" + dir.path() + "/c", "--start",
                             "c:\\SETUP\\INSTALL.EXE"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GE(FindScreen(SplitScreens(run.screens), "Hello from drive C:"), 0);
}

TEST(InstallFlow, ExitCodesOfTheWaysOut) {
  struct Case {
    const char* name;
    std::string ctl;  // "" for no control file
    std::string keys;
    std::vector<std::string> args;
    int exit_code;
    std::string err_part;  // expected in standard error
  };
  const Case cases[] = {
      {"missing control file", "", "ENTER", {}, 1, "no INSTALL.CTL"},
      {"old system version",
       "SCREEN DOSVERR,1,1\n{\ntoo old\n}\n",
       "x",
       {"--os-version", "2.30"},
       1,
       ""},
      {"old system version without screen",
       "DEFINE X,1\n",
       "",
       {"--os-version", "2.30"},
       1,
       ""},
      {"keys run out", kFlowCtl, "ENTER", {}, 2, "no more keys in"},
      {"bad key token", kFlowCtl, "ENTER\nBOGUS", {}, 2, ":2:"},
      {"bad option", kFlowCtl, "ENTER", {"--frobnicate"}, 2, "frobnicate"},
      {"bad drive mapping",
       kFlowCtl,
       "ENTER",
       {"--drive", "A=x"},
       2,
       "--drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string a = dir.path() + "/a";
    if (!c.ctl.empty())
      dir.Write("a/install.ctl", Dos(c.ctl));
    else
      dir.Write("a/other.txt", "");
    std::vector<std::string> args = {"--drive", "A:=" + a};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::Run run = RunInstall(dir, c.keys, args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (!c.err_part.empty())
      EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
    else
      EXPECT_EQ(run.err, "");
  }
}

// What the user gets on standard error when the run cannot start: the one
// line names what was looked for and where, or the source that is not
// there. A missing directory on a drive other than the start drive is still
// made on the first write, so only mistyped names are refused.
TEST(InstallFlow, StartUpProblemsNameWhatWasLookedFor) {
  TempDir dir;
  const std::string d = dir.path();
  std::filesystem::create_directories(d + "/empty");
  dir.Write("a/install.ctl", Dos(kFlowCtl));
  const std::string image =
      std::filesystem::path(e2e::Program("")).parent_path().parent_path() /
      "examples/disk2.img";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"--drive", "A:=" + d + "/empty/."},
       1,
       "ctlinstall: no INSTALL.CTL at the root of A: (" + d +
           "/empty: no such file)\n"},
      {{"--drive", "A:=" + image},
       1,
       "ctlinstall: no INSTALL.CTL at the root of A: (" + image +
           ": no such file)\n"},
      {{"--drive", "A:=" + d + "/a", "--start", "D:\\INSTALL.EXE"},
       1,
       "ctlinstall: no INSTALL.CTL: drive D: is not mapped (--drive D:=SOURCE "
       "maps it)\n"},
      {{"--drive", "A:=missing.img"},
       2,
       "ctlinstall: --drive A: missing.img: no such file or directory\n"},
      {{"--drive", "A:=" + d + "/nodir"},
       2,
       "ctlinstall: --drive A: " + d + "/nodir: no such file or directory\n"},
      {{"--drive", "A:=" + d + "/a", "--drive", "B:=" + d + "/disk.ima"},
       2,
       "ctlinstall: --drive B: " + d +
           "/disk.ima: no such file or directory\n"},
      {{"--drive", "A:=" + d + "/a", "--drive", "B:=" + d + "/a," + d + "/x"},
       2,
       "ctlinstall: --drive B: " + d + "/x: no such file or directory\n"},
      {{"--drive", "A:=" + d + "/a", "--drive", "B:=" + d + "/made-later"},
       0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    e2e::Run run = RunInstall(dir, "x q", c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(d + "/made-later"));
}

TEST(InstallFlow, OldVersionShowsItsScreenAndWaits) {
  TempDir dir;
  dir.Write("a/install.ctl", Dos("SCREEN DOSVERR,1,1\n{\ntoo old\n}\n"));
  e2e::Run run = RunInstall(
      dir, "x", {"--drive", "A:=" + dir.path() + "/a", "--os-version", "2.30"});
  EXPECT_EQ(run.exit_code, 1);
  std::vector<std::string> screens = SplitScreens(run.screens);
  ASSERT_EQ(screens.size(), 2u);  // the key read, then the end
  EXPECT_NE(screens[0].find("too old"), std::string::npos);
}

TEST(InstallFlow, HelpListsEveryOption) {
  e2e::Run run = e2e::RunProgram(e2e::Program("ctlinstall"), {"--help"});
  EXPECT_EQ(run.exit_code, 0);
  for (const char* option :
       {"--start", "--drive", "--keys", "--screens", "--no-pause", "--env",
        "--os-version", "--profile"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

}  // namespace
