// SPDX-License-Identifier: GPL-3.0-or-later
// ctlinstall --unattended: the sample installed by meaning gives the same
// drive as the keys that install it, packages run by priority and then one
// package that runs EXIT, and every question the answers cannot settle ends
// the run at once with exit code 2 and the screen named.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "tests/e2e.h"
#include "tests/sample_disks.h"

namespace {

using e2e::TempDir;

// Runs ctlinstall --unattended in `dir` with the screens in dir/screens.txt.
e2e::Run RunUnattended(const TempDir& dir,
                       const std::vector<std::string>& args) {
  // The transcript lies in the test's own temporary directory, so every test needs a TempDir of
  // its own or a later run could be read for an earlier one.
  std::string screens = dir.path() + "/screens.txt";
  std::vector<std::string> all = {"--unattended", "--screens", screens,
                                  "--no-pause"};
  all.insert(all.end(), args.begin(), args.end());
  // All four XDG directories point into `dir`, so the run neither sees nor changes the data,
  // settings and state of whoever runs the tests.
  e2e::Run run =
      e2e::RunProgram(e2e::Program("ctlinstall"), all,
                      {"XDG_DATA_HOME=" + dir.path() + "/xdg-data",
                       "XDG_CONFIG_HOME=" + dir.path() + "/xdg-config",
                       "XDG_STATE_HOME=" + dir.path() + "/xdg-state",
                       "XDG_RUNTIME_DIR=" + dir.path()});
  // Read after RunProgram has returned, so that callers can search the screens in run.screens as
  // they do after a run by keys.
  run.screens = e2e::ReadFile(screens);
  return run;
}

// Installs the sample twice, on two separate C: drives, and compares the trees. The run by keys is
// the reference; the run by answers must match it in paths, contents and dates.
TEST(Unattended, InstallsTheSampleAsTheKeysDo) {
  // BASE with the tutorial, AUTOEXEC updated, into C:\X; then the readme.
  const time_t started = time(nullptr);
  TempDir keyed;
  std::vector<std::string> args = sample::Args(keyed);
  // Six BACKSPACEs take the end off the directory offered before X is typed, so this script
  // depends on the length of the sample's default path.
  e2e::Run by_keys = e2e::RunInstall(
      keyed,
      "ENTER\nENTER DOWN DOWN DOWN ENTER F1\nENTER F1\n"
      "BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE \"X\" "
      "ENTER ENTER\nENTER ENTER ENTER\nu ENTER\nENTER ENTER\nEND ENTER F1\n",
      args);
  ASSERT_EQ(by_keys.exit_code, 0) << by_keys.err << by_keys.screens;

  TempDir meant;
  std::vector<std::string> unattended_args = sample::Args(meant);
  // The answers go in front of the drive arguments. Package, path and item are partly in lower
  // case on purpose: the tree must still hold X/TUTOR.TXT, so the test also covers matching
  // without regard to case.
  unattended_args.insert(unattended_args.begin(),
                         {"--package", "base", "--package", "README", "--set",
                          "APPDIR=c:\\x", "--select", "SET1=tutorial"});
  e2e::Run by_meaning = RunUnattended(meant, unattended_args);
  ASSERT_EQ(by_meaning.exit_code, 0) << by_meaning.err;

  std::map<std::string, sample::Entry> expected =
      sample::Tree(keyed.path() + "/c");
  // Guards the reference: had the keys gone astray and installed neither the tutorial nor
  // AUTOEXEC.BAT, two equally poor trees would compare as equal.
  ASSERT_TRUE(expected.count("X/TUTOR.TXT"));
  ASSERT_TRUE(expected.count("AUTOEXEC.BAT"));
  std::map<std::string, sample::Entry> installed =
      sample::Tree(meant.path() + "/c");
  for (const auto& [path, entry] : expected) {
    SCOPED_TRACE(path);
    // A missing path has to end the test here, since the lines below dereference the iterator.
    auto it = installed.find(path);
    ASSERT_NE(it, installed.end()) << "not installed";
    EXPECT_EQ(it->second.content, entry.content);
    // A file copied keeps the disk's date; one the run wrote itself (the
    // system files) is dated by the run, which the two runs may see in
    // different seconds.
    if (entry.mtime < started)
      EXPECT_EQ(it->second.mtime, entry.mtime);
    else
      EXPECT_GE(it->second.mtime, started);
  }
  // Each expected path was found above, so equal sizes mean that the run by answers installed
  // nothing extra.
  EXPECT_EQ(installed.size(), expected.size());
  // Every screen the run showed went to the transcript: the readme and POST.
  EXPECT_NE(by_meaning.screens.find("Readme for Sample Office"),
            std::string::npos);
  EXPECT_NE(by_meaning.screens.find("Thank you for installing"),
            std::string::npos);
}

// A product of three packages and a way out: each draws its name.
std::string OrderProduct(bool with_exit) {
  // The number after a package's title is its priority: LOW 1, HIGH 5, LAST 0. File order thus
  // differs from priority order, and a run that just followed the file would show LOW before HIGH.
  std::string text =
      "SCREEN S1,1,1\n{\nran LOW\n}\nSCREEN S5,2,1\n{\nran HIGH\n}\n"
      "SCREEN S0,3,1\n{\nran LAST\n}\nSCREEN SQ,4,1\n{\nran QUIT\n}\n"
      "SCREEN SP,5,1\n{\nran POST\n}\n"
      "DEFINE D,C:\\D\n"
      "PACKAGE LOW,Low,1,D\n{\nS1\nOK\n}\n"
      "PACKAGE HIGH,High,5,D\n{\nS5\nOK\n}\n"
      "PACKAGE LAST,Last,0,D\n{\nS0\nOK\n}\n";
  // QUIT shares priority 0 with LAST but is the one package with EXIT, so leaving it out gives a
  // main menu that cannot be left.
  if (with_exit) text += "PACKAGE QUIT,Quit,0,D\n{\nSQ\nOK\nEXIT\n}\n";
  return text + "POST\n{\nSP\nOK\n}\n";
}

TEST(Unattended, RunsTheChosenPackagesByPriorityThenOneExit) {
  struct Case {
    const char* what;
    // Empty means that no --package is given and the run picks the packages itself.
    std::vector<std::string> packages;
    std::vector<std::string> ran;  // In the order the screens show them.
    std::vector<std::string> not_ran;
  } cases[] = {
      {"the default: all but the way out",
       {},
       {"ran HIGH", "ran LOW", "ran LAST", "ran QUIT", "ran POST"},
       {}},
      {"two named, in file order against priority",
       {"--package", "low", "--package", "HIGH"},
       {"ran HIGH", "ran LOW", "ran QUIT", "ran POST"},
       {"ran LAST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a/install.ctl", e2e::Dos(OrderProduct(true)));
    std::vector<std::string> args = c.packages;
    args.insert(args.end(), {"--drive", "A:=" + dir.path() + "/a", "--drive",
                             "C:=" + dir.path() + "/c"});
    e2e::Run run = RunUnattended(dir, args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Each search starts where the previous text was found. If LOW were drawn before HIGH, the
    // search for "ran LOW" from HIGH's position would find nothing and the case would fail.
    size_t at = 0;
    for (const std::string& text : c.ran) {
      size_t found = run.screens.find(text, at);
      ASSERT_NE(found, std::string::npos) << text << " missing or out of order";
      at = found;
    }
    // LAST was not named and must not run, whereas QUIT was not named either and is expected
    // above, as the run needs its EXIT.
    for (const std::string& text : c.not_ran)
      EXPECT_EQ(run.screens.find(text), std::string::npos) << text;
  }
}

// The first three cases get as far as a screen, which the message names; the other five fail on an
// answer that fits nothing in the control file, and their messages name the option, menu or item
// instead.
TEST(Unattended, AQuestionTheAnswersCannotSettleEndsWithExitTwo) {
  // Used for the case that lists the media of drive A: by hand, with disks 1 and 3 but not 2, so
  // that the request for DISK 2 cannot be met.
  std::string e = sample::Examples();
  struct Case {
    const char* what;
    std::vector<std::string> args;  // Besides the sample's drives.
    std::string drive_a;
    const char* message;
  } cases[] = {
      {"FINDDIR finds no directory",
       {"--package", "FONTS"},
       sample::DriveA(),
       "screen FINDWIN: FINDDIR WINDIR: C:\\WINDOWS does not exist"},
      {"no medium carries the disk",
       {"--package", "BASE"},
       e + "/disk1.img," + e + "/disk3@SAMPLE3",
       "screen INSERT2: disk DISK 2: no medium of drive A:"},
      {"a value the path editor does not take",
       {"--package", "BASE", "--set", "APPDIR=C:\\TWO WORDS"},
       sample::DriveA(),
       "screen ASKDIR: --set APPDIR=C:\\TWO WORDS"},
      {"an unknown package",
       {"--package", "NOSUCH"},
       sample::DriveA(),
       "--package NOSUCH: no package"},
      {"an unknown definition",
       {"--set", "NOSUCH=1"},
       sample::DriveA(),
       "--set NOSUCH=1: no definition"},
      {"an unknown menu",
       {"--select", "NOSUCH=Tutorial"},
       sample::DriveA(),
       "no SELECT, SELECT1 or INIMENU names NOSUCH"},
      {"an unknown item",
       {"--select", "SET1=Tutorial,Nothing"},
       sample::DriveA(),
       "SET1 has no item 'Nothing'"},
      {"two items of a one-choice menu",
       {"--select", "LANGSET=English,German"},
       sample::DriveA(),
       "LANGSET is a menu of one choice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = c.args;
    std::vector<std::string> drives = sample::Args(dir, c.drive_a);
    // This drops whatever element is last, so it relies on sample::Args putting the WINDIR
    // argument there, as a single element.
    drives.pop_back();  // No WINDIR argument: FINDDIR asks for it.
    args.insert(args.end(), drives.begin(), drives.end());
    auto start = std::chrono::steady_clock::now();
    e2e::Run run = RunUnattended(dir, args);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The time includes starting the program. The limit shows that the run gave up at once instead
    // of waiting for an answer.
    EXPECT_LT(took, std::chrono::seconds(1));
  }
}

TEST(Unattended, AMenuWithoutAWayOutEndsBeforeAnythingRuns) {
  TempDir dir;
  dir.Write("a/install.ctl", e2e::Dos(OrderProduct(false)));
  e2e::Run run = RunUnattended(dir, {"--drive", "A:=" + dir.path() + "/a",
                                     "--drive", "C:=" + dir.path() + "/c"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("screen MAINMENU: no package of the main menu runs "
                         "EXIT: the user is trapped"),
            std::string::npos)
      << run.err;
  // HIGH has the highest priority and would run first, so its absence from the transcript shows
  // that the menu was refused before the first package.
  EXPECT_EQ(run.screens.find("ran HIGH"), std::string::npos);
}

TEST(Unattended, AnswerOptionsNeedUnattended) {
  for (const char* option : {"--package", "--set", "--select"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    // Started directly, because RunUnattended would add the very option whose absence is tested.
    // The empty key file keeps the run from depending on a terminal.
    e2e::Run run = e2e::RunProgram(e2e::Program("ctlinstall"),
                                   {option, "X=Y", "--keys", "/dev/null"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(std::string(option) + " needs --unattended"),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
