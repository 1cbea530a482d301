// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the path editor, path normalisation, DIR / FINDDIR, GETDRIVE,
// SETDIR and RESETDIR.
#include "install/ui/directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/drives/drive_table.h"
#include "install/testing/test_context.h"

namespace install::ui {
namespace {

using host::console::Key;
using host::console::kKeyBackspace;
using host::console::kKeyEnter;
using testing::TestContext;

// Exercises the destination commands against a scripted console: keys are queued first, then the
// command runs and reads them, and the checks look at what it left in definitions, screen cells,
// beeps, clock and current directory. DirTest supplies one definition with its prompt and
// confirmation screens, and DriveTest extends it with scratch directories behind C: and D:. A
// queue that runs dry ends the command with testing::Ended, so a key sequence has to carry it
// through to its return unless a test catches that.
TEST(NormalizePath, UsesBackslashesAndCutsComponents) {
  // The eight characters include a dot and a leading separator: README.TXT keeps README.T, and
  // \LONGNAMES keeps the backslash plus seven letters.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\PROGRAMFILES\\MYAPP", "C:\\PROGRAMF\\MYAPP"},
      {"C:/APPS/", "C:\\APPS\\"},
      {"C:\\", "C:\\"},
      {"\\LONGNAMES", "\\LONGNAM"},
      {"C:\\README.TXT", "C:\\README.T"},
      {"ABCDEFGHIJ:\\X", "ABCDEFGH\\X"},  // A drive prefix is a component too.
      {"C:\\\\APPS", "C:\\\\APPS"},
      {"/APPS", "/APPS"},  // The first character is never a separator.
      {"\\", "\\"},
      {"C:", "C:"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string path = c.in;
    NormalizePath(&path);
    EXPECT_EQ(path, c.out);
  }
}

// The limit of 50 only refuses further typing; it does not trim the text handed in. With 52
// characters, two Backspaces leave 50, X is still refused with a beep, a third Backspace leaves 49
// and Y fits. The separate cut to 127 applies to the initial text even when no key but Enter is
// pressed. Typed letters come out in upper case.
TEST(EditLine, AcceptsPathCharactersOnlyUpToTheLimit) {
  const std::string fifty(50, 'A');
  struct Case {
    const char* what;
    std::string initial;
    std::vector<Key> keys;  // Enter follows.
    std::string text;
    int beeps;
  } cases[] = {
      {"typed path",
       "",
       {{'c', 0}, {':', 0}, {'\\', 0}, {'a', 0}, {'_', 0}, {'9', 0}, {'.', 0}},
       "C:\\A_9.",
       0},
      {"slash refused", "", {{'c', 0}, {':', 0}, {'/', 0}, {'a', 0}}, "C:A", 1},
      {"other keys refused",
       "X",
       {{' ', 0},
        {'-', 0},
        {0x82, 0},
        {0, 0x3C},
        {0xE0, 0x48},
        {0, 0x3B},
        {0xE0, 0x53}},
       "X",
       7},
      {"backspace",
       "C:\\OLD",
       {kKeyBackspace, kKeyBackspace, {'w', 0}},
       "C:\\OW",
       0},
      {"backspace on empty", "", {kKeyBackspace, {'x', 0}}, "X", 1},
      {"full at 50",
       fifty,
       {{'B', 0}, kKeyBackspace, {'B', 0}, {'C', 0}},
       std::string(49, 'A') + "B",
       2},
      {"over the limit",
       std::string(52, 'A'),
       {kKeyBackspace, kKeyBackspace, {'X', 0}, kKeyBackspace, {'Y', 0}},
       std::string(49, 'A') + "Y",
       1},
      {"cut to its buffer",
       std::string(130, 'Q'),
       {},
       std::string(127, 'Q'),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestContext t;
    t.Fill('x');
    for (const Key& key : c.keys) t.console.Push(key);
    t.console.Push(kKeyEnter);
    std::string text = c.initial;
    EditLine(t.context, &text, 3, 5, 50);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(t.console.beeps(), c.beeps);
    EXPECT_EQ(t.console.flushes(), 1);
    // The 127-character result, starting at column 5, would run past the end of an 80-column row,
    // so only the shorter texts are compared with the screen.
    if (text.size() < 60) {
      // What is shown is the text followed by the blanks Backspace left.
      EXPECT_EQ(t.Chars(3, 5, static_cast<int>(text.size())), text);
      EXPECT_EQ(t.CursorRow(), 3);
      EXPECT_EQ(t.CursorColumn(), 5 + static_cast<int>(text.size()));
    }
  }
}

// Shortening the string is not enough: the cell that held B must be overwritten, or the screen
// would still show AB while the text is A.
TEST(EditLine, BackspaceBlanksTheCell) {
  TestContext t;
  t.console.Push(kKeyBackspace);
  t.console.Push(kKeyEnter);
  std::string text = "AB";
  EditLine(t.context, &text, 0, 0, 50);
  EXPECT_EQ(t.Chars(0, 0, 2), "A ");
}

// The second character decides: a colon there makes the first two characters the drive, copied
// without changing case or requiring a letter, so 1: passes. Anything else gives C:.
TEST(GetDrive, TakesTheDriveOfAValueOrC) {
  struct Case {
    const char* value;
    const char* drive;
  } cases[] = {
      {"D:\\APPS", "D:"}, {"d:\\apps", "d:"}, {"\\APPS", "C:"},
      {"", "C:"},         {"E", "C:"},        {"1:", "1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TestContext t;
    script::GetDriveArgument argument;
    argument.source = t.Define("DEST", c.value);
    // Starts as Z:, which no case expects, so a C: result proves that the fallback was written.
    argument.target = t.Define("DRIVE", "Z:");
    RunGetDrive(t.context, &argument);
    EXPECT_EQ(argument.target->value, c.drive);
    EXPECT_EQ(argument.target->assigned, 1);
  }
  TestContext t;
  script::GetDriveArgument missing;
  RunGetDrive(t.context, &missing);
  RunGetDrive(t.context, nullptr);
}

// A DIR or FINDDIR argument with its prompt and confirmation screens.
class DirTest : public ::testing::Test {
 protected:
  // The actions are bound to small letters, yet the tests answer with D and Q as well, so either
  // case has to match.
  DirTest() {
    default_dir_ = t_.Define("DEFAULTDIR", "");
    target_ = t_.Define("DEST", "C:\\APPS");
    t_.Bind("CONTINUE", 'c');
    t_.Bind("QUIT", 'q');
    t_.Bind("CHANGE_DIR", 'd');
    argument_.code = script::kDir;
    argument_.target = target_;
    argument_.prompt = t_.AddScreen("ASK", 5, 2, {"Install to: $(CUR)"});
    argument_.confirmation =
        t_.AddScreen("SURE", 8, 0, {"Install to $(DEST)?"});
  }
  void Keys(std::initializer_list<Key> keys) {
    for (const Key& key : keys) t_.console.Push(key);
  }
  // The count must match the text being removed, because a Backspace on an empty line beeps and
  // would upset the beep checks.
  void Erase(size_t n) {
    for (size_t i = 0; i < n; ++i) t_.console.Push(kKeyBackspace);
  }

  TestContext t_;
  script::Definition* default_dir_;
  script::Definition* target_;
  script::DirArgument argument_;
};

// Typing is appended to the definition's present value, so C:\APPS becomes C:\APPS\PROGRAMFILES
// and is then cut to C:\APPS\PROGRAMF. DEFAULTDIR follows because the destination passed in is the
// very definition being asked for.
TEST_F(DirTest, EditsConfirmsAndSetsTheDestination) {
  t_.console.Type("\\programfiles");
  Keys({kKeyEnter});
  t_.console.Type("c");
  EXPECT_EQ(RunDir(t_.context, &argument_, target_), 0);
  EXPECT_EQ(target_->value, "C:\\APPS\\PROGRAMF");
  EXPECT_EQ(target_->assigned, 1);
  EXPECT_EQ(default_dir_->value, "C:\\APPS\\PROGRAMF");
  // The confirmation screen stands alone and shows the new value.
  EXPECT_EQ(t_.Chars(8, 0, 28), "Install to C:\\APPS\\PROGRAMF?");
  EXPECT_EQ(t_.Chars(5, 0, 30), std::string(30, ' '));
  EXPECT_EQ(t_.console.pending(), 0u);

  // Asked once per run: the second DIR shows nothing and goes on.
  t_.Fill('x');
  EXPECT_EQ(RunDir(t_.context, &argument_, target_), 0);
  // 13 typed characters, Enter and the c make 15 reads, all from the first run; the second finds
  // the definition assigned and reads nothing.
  EXPECT_EQ(t_.console.reads(), 15);
  EXPECT_EQ(t_.Ch(0, 0), 'x');
}

TEST_F(DirTest, PlacesTheEditorAtTheMarkedField) {
  Keys({kKeyEnter});
  t_.console.Push(kKeyEnter);
  // A destination other than the argument's target, which is what keeps DEFAULTDIR untouched.
  script::Definition other;
  EXPECT_EQ(RunDir(t_.context, &argument_, &other), 0);
  // The editor stood one column left of the marker: 2 + 12 - 1.
  EXPECT_EQ(t_.context.state.screen_cursor.column, 13);
  EXPECT_EQ(default_dir_->value, "");  // Not the package's destination.
  EXPECT_EQ(default_dir_->assigned, 0);
}

TEST_F(DirTest, ChangeDirAsksAgainAndQuitForgetsTheAnswer) {
  Erase(4);
  t_.console.Type("OLD");
  Keys({kKeyEnter});
  t_.console.Type("D");  // CHANGE_DIR: the prompt shows the path just typed.
  Keys({kKeyEnter});
  t_.console.Type("Q");
  EXPECT_EQ(RunDir(t_.context, &argument_, target_), 1);
  EXPECT_EQ(target_->value, "C:\\OLD");
  EXPECT_EQ(target_->assigned, 0);
  EXPECT_EQ(t_.console.pending(), 0u);
  // Asked again on the next run, starting from the value typed.
  Keys({kKeyEnter, kKeyEnter});
  EXPECT_EQ(RunDir(t_.context, &argument_, target_), 0);
  EXPECT_EQ(target_->value, "C:\\OLD");
  EXPECT_EQ(target_->assigned, 1);
}

// The 200 characters are first cut to 127, then normalised as a single component, which leaves 8.
TEST_F(DirTest, LongValuesAreCutAndMissingDefinitionsSkipped) {
  target_->value = std::string(200, 'V');
  Keys({kKeyEnter, kKeyEnter});
  EXPECT_EQ(RunDir(t_.context, &argument_, target_), 0);
  EXPECT_EQ(target_->value, std::string(8, 'V'));  // One component of 127.

  script::DirArgument none;
  none.code = script::kFindDir;
  EXPECT_EQ(RunDir(t_.context, &none, nullptr), 0);
  EXPECT_EQ(RunDir(t_.context, nullptr, nullptr), 0);

  // Missing screens draw nothing; the editor stays where the last marker was.
  argument_.prompt = argument_.confirmation = nullptr;
  // The first run set this to 1; without the reset RunDir would return at once and never reach the
  // missing screens.
  target_->assigned = 0;
  Keys({kKeyEnter, kKeyEnter});
  EXPECT_EQ(RunDir(t_.context, &argument_, target_), 0);
}

// Drives C: and D: on scratch directories.
class DriveTest : public DirTest {
 protected:
  // Drives are numbered from 1 for A:, so 3 is C: and 4 is D:.
  DriveTest() {
    t_.Map('D', {{"d", ""}});
    t_.MakeDirectory("c/APPS/SUB");
    t_.MakeDirectory("d/TOOLS");
    t_.Write("c/APPS/FILE.TXT", "x");
    drives_.SelectDrive(3);
    t_.context.state.saved_directory = "C:\\";
  }

  std::string Current() {
    std::string path;
    drives_.CurrentDirectory(drives_.CurrentDrive(), &path);
    return path;
  }

  // Bound to a member of the base class, which is constructed earlier and destroyed later than
  // this reference.
  host::drives::DriveTable& drives_ = t_.drives;
};

// A path that names a file counts as existing, while wildcards do not, even where they would match
// APPS. A refusal costs one beep and a three-second notice, then the prompt returns.
TEST_F(DriveTest, FindDirInsistsOnAnExistingPath) {
  struct Case {
    const char* value;
    bool exists;
  } cases[] = {
      {"C:\\APPS", true},
      {"c:\\apps\\sub", true},
      {"C:\\APPS\\FILE.TXT", true},
      {"C:\\", true},
      {"D:", true},
      {"\\APPS", true},
      {"C:\\NOPE", false},
      {"C:\\A?PS", false},
      {"C:\\*", false},
      {"Q:\\", false},
      {"", false},
  };
  argument_.code = script::kFindDir;
  t_.AddScreen("DIRNOTFOUND", 12, 0, {"Not found"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    target_->value = c.value;
    // One fixture serves all the cases, so the assigned flag and the clock are reset here, and
    // beeps, which keep adding up, are compared as a difference.
    target_->assigned = 0;
    t_.clock = host::clock::FakeClock();
    int beeps = t_.console.beeps();
    t_.Fill('x');
    Keys({kKeyEnter});
    if (!c.exists) {
      Erase(std::string(c.value).size());
      t_.console.Type("C:\\");
      Keys({kKeyEnter});
    }
    // Enter on the confirmation screen goes on, just as the CONTINUE key does.
    Keys({kKeyEnter});
    EXPECT_EQ(RunDir(t_.context, &argument_, target_), 0);
    EXPECT_EQ(t_.clock.waited(), c.exists ? 0 : 3);
    EXPECT_EQ(t_.console.beeps() - beeps, c.exists ? 0 : 1);
    EXPECT_EQ(t_.console.pending(), 0u);
    EXPECT_EQ(target_->value, c.exists ? std::string(c.value) : "C:\\");
  }
}

// Letting the keys run out stops RunDir inside the second prompt, the only moment when the redrawn
// screen can be examined.
TEST_F(DriveTest, DirNotFoundIsShownOverThePromptThenErased) {
  argument_.code = script::kFindDir;
  t_.AddScreen("DIRNOTFOUND", 12, 30, {"Not found"});
  target_->value = "C:\\NOPE";
  Keys({kKeyEnter});
  // On the second prompt nothing is typed: the keys run out there.
  try {
    RunDir(t_.context, &argument_, target_);
    ADD_FAILURE() << "RunDir returned";
  } catch (const testing::Ended&) {
  }
  // The field starts one column left of the marker, over the blank.
  EXPECT_EQ(t_.Chars(5, 2, 18), "Install to:C:\\NOPE");
  EXPECT_EQ(t_.Chars(12, 0, 80), std::string(80, ' '));
  EXPECT_EQ(t_.clock.waited(), 3);
}

TEST_F(DriveTest, SetDirAndResetDirMoveAndReturn) {
  t_.Define("TOOLS", "D:\\TOOLS");
  drives_.ChangeDirectory("C:\\APPS");
  script::SetDirArgument set;
  set.path = "$(TOOLS)";
  RunSetDir(t_.context, &set);
  EXPECT_EQ(Current(), "D:\\TOOLS");
  EXPECT_EQ(t_.context.state.saved_directory, "D:\\");
  RunResetDir(t_.context);
  EXPECT_EQ(Current(), "D:\\");  // The drive SETDIR chose stays current.
  EXPECT_EQ(t_.context.state.saved_directory, "D:\\");

  // A small drive letter names no drive: the current drive's directory moves.
  drives_.SelectDrive(3);
  set.path = "d:\\APPS";
  RunSetDir(t_.context, &set);
  EXPECT_EQ(Current(), "C:\\APPS");
  EXPECT_EQ(t_.context.state.saved_directory, "C:\\APPS");

  // A directory that does not exist changes nothing and reports nothing.
  set.path = "C:\\NOPE";
  RunSetDir(t_.context, &set);
  EXPECT_EQ(Current(), "C:\\APPS");
}

// The saved path carries its drive, so RESETDIR switches from D: back to C: as well. It reads the
// saved directory without replacing it.
TEST_F(DriveTest, ResetDirWithoutSetDirReturnsToTheStartDirectory) {
  t_.context.state.saved_directory = "C:\\APPS";
  drives_.SelectDrive(4);
  RunResetDir(t_.context);
  EXPECT_EQ(Current(), "C:\\APPS");
  EXPECT_EQ(t_.context.state.saved_directory, "C:\\APPS");
}

}  // namespace
}  // namespace install::ui
