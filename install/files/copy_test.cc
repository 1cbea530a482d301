// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of COPY: the name filters, MakeDirectoryPath, the tree walk and the
// disk prompts with the label check.
#include "install/files/copy.h"

#include <gtest/gtest.h>

#include <string>

#include "host/console/console_fake.h"
#include "install/files/compressed_test_file.h"
#include "install/testing/test_context.h"

namespace install::files {
namespace {

using host::console::kKeyEnter;
using testing::Ended;
using testing::TestContext;

TEST(MatchPattern, FoldsCaseAndKnowsOnlyQuestionMarks) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"README.TXT", "readme.txt", true},
      {"README.TXT", "README.TX", false},
      {"README.TX", "README.TXT", false},
      {"???.BAK", "OLD.BAK", true},
      {"???.BAK", "OLDER.BAK", false},
      {"?", "", false},
      {"", "", true},
      {"*.BAK", "OLD.BAK", false},
      {"*.BAK", "*.bak", true},
      {"A?C", "a?c", true},
      {"ABC", "A?C", true},             // "?" on either side
      {"\xE4.TXT", "\xC4.TXT", false},  // only a-z fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match);
  }
}

TEST(DiskFilters, ExceptionsAndSelectItems) {
  script::Store store;
  script::SourceDisk disk;
  for (const char* pattern : {"README.TXT", "???.BAK"}) {
    auto* e = store.New<script::ExceptEntry>();
    e->pattern = pattern;
    e->next = disk.exceptions;
    disk.exceptions = e;
  }
  auto item = [&](const char* files, int16_t flags, bool has_files = true) {
    auto* i = store.New<script::SelectItem>();
    i->files = files;
    i->has_files = has_files;
    i->flags = flags;
    i->next_on_disk = disk.items;
    disk.items = i;
  };
  item("A.EXE+B.EXE", 0);
  item("a.exe", 1);
  item("C.EXE + D.EXE", 0);
  item("E.EXE", 3);  // only a flags word of exactly 1 counts as selected
  item("F.EXE", 0, false);
  struct Case {
    const char* name;
    bool excepted, deselected;
  } cases[] = {
      {"readme.txt", true, false},
      {"OLD.BAK", true, false},
      {"A.EXE", false, false},  // a selected item names it too
      {"B.EXE", false, true},
      {"C.EXE", false, false},  // "C.EXE " is the piece
      {"C.EXE ", false, true},
      {" D.EXE", false, true},
      {"E.EXE", false, true},
      {"F.EXE", false, false},
      {"OTHER", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsExcepted(&disk, c.name), c.excepted);
    EXPECT_EQ(IsDeselected(&disk, c.name), c.deselected);
  }
}

TEST(DriveNumber, FollowsTheCharacterCode) {
  struct Case {
    const char* drive;
    int number;
  } cases[] = {{"A:", 1}, {"C:", 3}, {"X:", 24}, {"@:", 0},
               {"Y:", 1}, {"c:", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    EXPECT_EQ(DriveNumber(c.drive), c.number);
  }
}

TEST(MakeDirectoryPath, CreatesEveryLevel) {
  TestContext t;
  MakeDirectoryPath(t.context, "C:\\ONE\\TWO/THREE");
  EXPECT_TRUE(t.IsDirectory("c/ONE/TWO/THREE"));
  MakeDirectoryPath(t.context, "C:\\ONE\\FOUR\\");
  EXPECT_TRUE(t.IsDirectory("c/ONE/FOUR"));
  MakeDirectoryPath(t.context, "C:");  // the drive itself: harmless
  MakeDirectoryPath(t.context, "");

  // Beyond 127 characters nothing is created, not even the first levels.
  std::string path = "C:\\LONG";
  while (path.size() <= kMakeDirectoryPathMax) path += "\\DIR";
  MakeDirectoryPath(t.context, path);
  EXPECT_FALSE(t.Exists("c/LONG"));
}

// A disk in drive A: (a host directory) with a copy screen whose field is
// at row 5, column 10.
class CopyTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Map('A', {{"a", "DISK1"}});
    t.AddScreen("OUTPUTFILE_UNAVAILABLE", 20, 0, {"output unavailable"});
    t.AddScreen("INPUTFILE_UNAVAILABLE", 21, 0, {"input unavailable"});
  }
  int Walk(const std::string& destination) {
    try {
      CopyDirectoryTree(t.context, &disk, "A:", destination, 5, 10);
    } catch (const Ended& e) {
      return e.code;
    }
    return -1;
  }
  TestContext t;
  script::SourceDisk disk;
  script::ExceptEntry except;
};

TEST_F(CopyTreeTest, CopiesTheWholeTreeButExceptedAndHiddenEntries) {
  t.Write("a/ROOT.TXT", "root");
  t.Write("a/SUB/INNER.TXT", "inner");
  t.Write("a/SUB/DEEP/README.TXT", "excepted everywhere");
  t.Write("a/README.TXT", "excepted");
  t.Write("a/SKIP/X.TXT", "in an excepted directory");
  t.MakeDirectory("a/EMPTY");
  t.Write("a/HIDDEN.SYS", "hidden", 0, host::drives::kHidden);
  except.pattern = "README.TXT";
  auto* skip = t.script().store.New<script::ExceptEntry>();
  skip->pattern = "skip";
  except.next = skip;
  disk.exceptions = &except;

  EXPECT_EQ(Walk("C:\\DEST\\APP"), -1);
  EXPECT_EQ(t.Read("c/DEST/APP/ROOT.TXT"), "root");
  EXPECT_EQ(t.Read("c/DEST/APP/SUB/INNER.TXT"), "inner");
  EXPECT_TRUE(t.IsDirectory("c/DEST/APP/SUB/DEEP"));
  EXPECT_TRUE(t.IsDirectory("c/DEST/APP/EMPTY"));
  EXPECT_FALSE(t.Exists("c/DEST/APP/README.TXT"));
  EXPECT_FALSE(t.Exists("c/DEST/APP/SUB/DEEP/README.TXT"));
  EXPECT_FALSE(t.Exists("c/DEST/APP/SKIP"));
  EXPECT_FALSE(t.Exists("c/DEST/APP/HIDDEN.SYS"));
  // The last name listed at the root stays in the 20-column field.
  EXPECT_EQ(t.Chars(5, 10, 20), "SUB                 ");
}

TEST_F(CopyTreeTest, AnUnlistableDiskCopiesNothing) {
  t.faults.call = [](host::drives::MediumCall call,
                     const host::drives::MediumPath&) {
    return call == host::drives::MediumCall::kList ? host::Error::kIo
                                                   : host::Error::kNone;
  };
  EXPECT_EQ(Walk("C:\\DEST"), -1);
  EXPECT_FALSE(t.Exists("c/DEST"));
}

TEST_F(CopyTreeTest, ADiskWithNothingToFindCreatesNoDestination) {
  EXPECT_EQ(Walk("C:\\EMPTY\\DEST"), -1);  // an empty disk
  t.Write("a/IO.SYS", "x", 0, host::drives::kHidden | host::drives::kSystem);
  t.Write("a/MSDOS.SYS", "x", 0, host::drives::kHidden);
  EXPECT_EQ(Walk("C:\\EMPTY\\DEST"), -1);  // hidden and system files only
  EXPECT_FALSE(t.Exists("c/EMPTY"));
  // An empty subdirectory of a disk with files is made, as it is found.
  t.MakeDirectory("a/SUB");
  EXPECT_EQ(Walk("C:\\DEST"), -1);
  EXPECT_TRUE(t.IsDirectory("c/DEST/SUB"));
}

TEST_F(CopyTreeTest, PathsBeyondTheLimitEndTheCopy) {
  // The destination of a subdirectory would pass 79 characters.
  t.Write("a/SUBDIR/F.TXT", "f");
  std::string destination = "C:\\" + std::string(70, 'D');
  EXPECT_EQ(Walk(destination), 10);
  EXPECT_EQ(t.Row(20), "output unavailable");
  EXPECT_FALSE(t.Exists("c/" + std::string(70, 'D') + "/SUBDIR"));
}

// A file that takes longer than a second, copied or expanded, has its name
// drawn again in the field once the clock has reached a new second, and not
// before: the field is wiped at the first write, and the clock moves on at
// every write or never.
TEST_F(CopyTreeTest, ALongFileHasItsNameDrawnAgainInANewSecond) {
  const test_file::Bytes packed =
      test_file::Build(test_file::ZeroBlocks("BIG.DAT", 600));
  const std::string compressed(packed.begin(), packed.end());
  const std::string plain((16u << 20) + 1000, 'p');
  for (const std::string* content : {&plain, &compressed}) {
    for (bool clock_moves : {true, false}) {
      SCOPED_TRACE(std::string(content == &plain ? "copy" : "expansion") +
                   (clock_moves ? ", clock moving" : ", clock still"));
      t.Write("a/BIG.DAT", *content);
      bool wiped = false;
      t.faults.write = [&](size_t n) -> int64_t {
        if (!wiped) t.console.screen().Fill(5, 10, 5, 29, '#', 0x07);
        wiped = true;
        if (clock_moves) t.clock.Advance(1);
        return static_cast<int64_t>(n);
      };
      EXPECT_EQ(Walk("C:\\DEST"), -1);
      EXPECT_EQ(t.Chars(5, 10, 20),
                clock_moves ? "BIG.DAT             " : std::string(20, '#'));
      t.faults = {};
    }
  }
}

// RunCopy over two disks in a drive with two directory media.
class RunCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Map('A', {{"d1", "DISK1"}, {"d2", "DISK2"}});
    t.Write("d1/ONE.TXT", "one");
    t.Write("d2/TWO.TXT", "two");
    t.Bind("CONTINUE", 'c');
    t.Bind("QUIT", 'q');
    t.Define("DISK", "");
    t.AddScreen("WRONG_DISK", 14, 0, {"wrong disk"});
    auto* prompt = t.AddScreen("PROMPT", 2, 0, {"insert $(DISK)"});
    auto* copying = t.AddScreen("COPYING", 4, 0, {"File: $(CUR)"});
    first.name = "DISK 1";
    first.label = "disk1";  // labels compare without regard to case
    first.prompt_screen = prompt;
    first.copy_screen = copying;
    second = first;
    second.name = "DISK 2";
    second.label = "DISK2";
    first.next = &second;
    argument.first = &first;
  }
  TestContext t;
  script::SourceDisk first, second;
  script::CopyArgument argument;
};

TEST_F(RunCopyTest, CopiesEachDiskAfterItsPrompt) {
  t.console.Push(kKeyEnter);
  t.console.Type("c");
  EXPECT_EQ(RunCopy(t.context, &argument, "C:\\APP"), 0);
  EXPECT_EQ(t.Read("c/APP/ONE.TXT"), "one");
  EXPECT_EQ(t.Read("c/APP/TWO.TXT"), "two");
  EXPECT_EQ(script::FindDefinition(t.script(), "DISK")->value, "DISK 2");
  EXPECT_EQ(t.console.beeps(), 0);
  const ScreenCursor& at = t.context.state.screen_cursor;
  EXPECT_EQ(at.row, 4);
  EXPECT_EQ(t.Chars(at.row, at.column, 20), "TWO.TXT             ");
}

TEST_F(RunCopyTest, QuitAtTheSecondPromptKeepsTheFirstDisk) {
  t.console.Push(kKeyEnter);
  t.console.Type("q");
  EXPECT_EQ(RunCopy(t.context, &argument, "C:\\APP"), 1);
  EXPECT_EQ(t.Read("c/APP/ONE.TXT"), "one");
  EXPECT_FALSE(t.Exists("c/APP/TWO.TXT"));
  EXPECT_EQ(t.Row(2), "insert DISK 2");
}

TEST_F(RunCopyTest, AWrongDiskBeepsWaitsAndAsksAgain) {
  // No medium carries this label, so the prompt keeps coming back.
  second.label = "DISK9";
  t.console.Push(kKeyEnter);
  t.console.Push(kKeyEnter);
  t.console.Push(kKeyEnter);
  t.console.Type("q");
  EXPECT_EQ(RunCopy(t.context, &argument, "C:\\APP"), 1);
  EXPECT_EQ(t.console.beeps(), 2);
  EXPECT_EQ(t.clock.waited(), 12);
  EXPECT_EQ(t.Row(14), "");  // erased after each pause
  EXPECT_FALSE(t.Exists("c/APP/TWO.TXT"));
}

// A later COPY that asks for DISK 1 again gets the medium DISK 1 had, even
// though nothing but its name tells the two unlabelled media apart.
TEST_F(RunCopyTest, ADiskAskedForAgainIsTheSameMedium) {
  t.Map('A', {{"u1", ""}, {"u2", ""}, {"u3", ""}});
  t.Write("u1/ONE.TXT", "one");
  t.Write("u2/TWO.TXT", "two");
  t.Write("u3/THREE.TXT", "three");
  first.label = second.label = "";
  script::SourceDisk again = first;
  again.next = nullptr;
  script::CopyArgument later;
  later.first = &again;
  for (int i = 0; i < 3; ++i) t.console.Push(kKeyEnter);
  EXPECT_EQ(RunCopy(t.context, &argument, "C:\\APP"), 0);
  EXPECT_EQ(RunCopy(t.context, &later, "C:\\AGAIN"), 0);
  EXPECT_EQ(t.Read("c/AGAIN/ONE.TXT"), "one");
  EXPECT_FALSE(t.Exists("c/AGAIN/THREE.TXT"));
}

TEST_F(RunCopyTest, NoDisksDoNothing) {
  script::CopyArgument none;
  EXPECT_EQ(RunCopy(t.context, &none, "C:\\APP"), 0);
  EXPECT_EQ(RunCopy(t.context, nullptr, "C:\\APP"), 0);
  EXPECT_EQ(t.console.reads(), 0);
}

TEST(CheckDiskLabel, ComparesWithoutCaseAndFailsOnUnreadableDrives) {
  TestContext t;
  t.Map('A', {{"a", "Sample1"}});
  t.Map('B', {{"b", ""}});
  EXPECT_TRUE(CheckDiskLabel(t.context, "A:", "SAMPLE1"));
  EXPECT_FALSE(CheckDiskLabel(t.context, "A:", "SAMPLE2"));
  EXPECT_FALSE(CheckDiskLabel(t.context, "A:", ""));
  EXPECT_TRUE(CheckDiskLabel(t.context, "B:", ""));
  EXPECT_FALSE(CheckDiskLabel(t.context, "D:", ""));  // not mapped
}

}  // namespace
}  // namespace install::files
