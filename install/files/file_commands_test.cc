// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the file commands over a small directory tree on drive C:.
#include "install/files/file_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/console/console_fake.h"
#include "install/testing/test_context.h"

namespace install::files {
namespace {

using host::console::kKeyEnter;
using testing::Ended;
using testing::TestContext;

TEST(JoinDirectoryPath, AddsOneSeparatorAndKeepsTheLimit) {
  struct Case {
    const char* value;
    const char* name;
    const char* path;
  } cases[] = {
      {"C:\\APP", "F", "C:\\APP\\F"}, {"C:\\APP\\", "F", "C:\\APP\\F"},
      {"C:/APP/", "F", "C:/APP/F"},   {"", "F", "\\F"},
      {"C:", "F", "C:\\F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string path;
    EXPECT_TRUE(JoinDirectoryPath(c.value, c.name, &path));
    EXPECT_EQ(path, c.path);
  }
  std::string path = "x";
  EXPECT_TRUE(JoinDirectoryPath(std::string(124, 'd'), "F", &path));
  EXPECT_EQ(path.size(), kCommandPathMax);
  EXPECT_FALSE(JoinDirectoryPath(std::string(125, 'd'), "F", &path));
  EXPECT_EQ(path, "");
}

// C:\APP holds KEEP.TXT, OLD.TXT, NEW.TXT and the directory SUB.
class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Write("c/APP/KEEP.TXT", "keep");
    t.Write("c/APP/OLD.TXT", "old");
    t.Write("c/APP/NEW.TXT", "new");
    t.MakeDirectory("c/APP/SUB");
    app = t.Define("APPDIR", "C:\\APP");
    app->assigned = 1;
    slash = t.Define("SLASHED", "C:\\APP\\");
    slash->assigned = 1;
    unassigned = t.Define("DEFINED", "C:\\APP");
    t.Bind("CONTINUE", 'c');
    t.Bind("QUIT", 'q');
    screen = t.AddScreen("SAY", 3, 0, {"file test screen"});
    second = t.AddScreen("MORE", 4, 0, {"second screen"});
    third = t.AddScreen("LAST", 5, 0, {"third screen"});
  }
  // What a command did: the exit code it ended with (-1 when it returned),
  // its result and whether it showed its screen.
  struct Outcome {
    int ended = -1;
    int result = 0;
    bool shown = false;
  };
  template <typename F>
  Outcome Run(F run) {
    Outcome o;
    t.Fill('#');
    try {
      o.result = run();
    } catch (const Ended& e) {
      o.ended = e.code;
    }
    o.shown = t.Row(3) == "file test screen";
    return o;
  }
  TestContext t;
  script::Definition *app, *slash, *unassigned;
  script::Screen *screen, *second, *third;
};

TEST_F(FileCommandsTest, DeleteRenameMkdir) {
  script::DeleteArgument del;
  del.directory = slash;
  del.name = "KEEP.TXT";
  RunDelete(t.context, &del);
  EXPECT_FALSE(t.Exists("c/APP/KEEP.TXT"));
  del.name = "SUB";  // directories are not deleted; no complaint
  RunDelete(t.context, &del);
  EXPECT_TRUE(t.Exists("c/APP/SUB"));

  script::RenameArgument rename;
  rename.directory = app;
  rename.old_name = "MISSING.TXT";
  rename.new_name = "NEW.TXT";
  RunRename(t.context, &rename);
  EXPECT_EQ(t.Read("c/APP/NEW.TXT"), "new");  // untouched: nothing to rename
  rename.old_name = "OLD.TXT";
  RunRename(t.context, &rename);
  EXPECT_EQ(t.Read("c/APP/NEW.TXT"), "old");  // replaced
  EXPECT_FALSE(t.Exists("c/APP/OLD.TXT"));

  struct Case {
    const char* name;
    int16_t hidden;
  } cases[] = {{"PLAIN", 0}, {"SECRET", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script::MkdirArgument mkdir;
    mkdir.directory = app;
    mkdir.name = c.name;
    mkdir.hidden = c.hidden;
    RunMkdir(t.context, &mkdir);
    RunMkdir(t.context, &mkdir);  // a second time: no harm
    host::drives::FileStatus status;
    ASSERT_EQ(t.drives.Stat(std::string("C:\\APP\\") + c.name, &status),
              host::Error::kNone);
    EXPECT_TRUE(status.directory);
    EXPECT_EQ((status.attributes & host::drives::kHidden) != 0, c.hidden == 1);
  }
}

TEST_F(FileCommandsTest, RenameAlwaysInsertsItsOwnSeparator) {
  // "C:\APP\" + "\" + name: the doubled separator still names C:\APP\name.
  script::RenameArgument rename;
  rename.directory = slash;
  rename.old_name = "OLD.TXT";
  rename.new_name = "MOVED.TXT";
  RunRename(t.context, &rename);
  EXPECT_EQ(t.Read("c/APP/MOVED.TXT"), "old");
}

TEST_F(FileCommandsTest, RenameOntoItsOwnFileKeepsIt) {
  // Both names lead to the one file: it is renamed in place or left alone,
  // never deleted as the "existing new name".
  struct Case {
    const char* old_name;
    const char* new_name;
    const char* host_name;  // how the file is named afterwards
  } cases[] = {
      {"OLD.TXT", "old.txt", "old.txt"},        // a change of letter case
      {"KEEP.TXT", "KEEP.TXT", "KEEP.TXT"},     // the same name
      {"KEEP.TXT", ".\\KEEP.TXT", "KEEP.TXT"},  // another spelling of a path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_name) + " -> " + c.new_name);
    script::RenameArgument rename;
    rename.directory = app;
    rename.old_name = c.old_name;
    rename.new_name = c.new_name;
    RunRename(t.context, &rename);
    std::vector<std::string> names = t.Names("c/APP");
    EXPECT_NE(std::find(names.begin(), names.end(), c.host_name), names.end());
    EXPECT_EQ(names.size(), 4u);  // nothing lost, nothing added
  }
  EXPECT_EQ(t.Read("c/APP/old.txt"), "old");
  EXPECT_EQ(t.Read("c/APP/KEEP.TXT"), "keep");
}

TEST_F(FileCommandsTest, FileTests) {
  struct Case {
    const char* what;
    int16_t code;
    int definition;  // 0 APPDIR, 1 never assigned, 2 none
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {"found, file", script::kFileFound, 0, "KEEP.TXT", true},
      {"found, directory", script::kFileFound, 0, "SUB", true},
      {"found, missing", script::kFileFound, 0, "NONE", false},
      {"found, unassigned", script::kFileFound, 1, "KEEP.TXT", false},
      {"not found, missing", script::kFileNotFound, 0, "NONE", true},
      {"not found, present", script::kFileNotFound, 0, "KEEP.TXT", false},
      {"not found, unassigned", script::kFileNotFound, 1, "KEEP.TXT", true},
      {"not found, no definition", script::kFileNotFound, 2, "KEEP.TXT", true},
  };
  script::Definition* definitions[] = {app, unassigned, nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::FileTestArgument argument;
    argument.directory = definitions[c.definition];
    argument.name = c.name;
    argument.screen = screen;
    size_t before = t.console.pending();
    if (c.shown) t.console.Type("x");
    Outcome o = Run([&] {
      RunFileTest(t.context, c.code, &argument);
      return 0;
    });
    EXPECT_EQ(o.shown, c.shown);
    EXPECT_EQ(t.console.pending(), before);
  }
}

TEST_F(FileCommandsTest, MissingFilePrompts) {
  script::MissingFileArgument argument;
  argument.directory = unassigned;  // EXITFILENOTFOUND uses the value anyway
  argument.name = "KEEP.TXT";
  argument.first = screen;
  argument.second = second;
  argument.third = third;
  EXPECT_EQ(
      Run([&] { return RunExitFileNotFound(t.context, &argument); }).ended, -1);
  // QUITFILENOTFOUND trusts only an assigned definition: it asks and stops.
  t.console.Type("c");
  Outcome quit = Run([&] { return RunQuitFileNotFound(t.context, &argument); });
  EXPECT_TRUE(quit.shown);
  EXPECT_NE(quit.result, 0);
  argument.directory = app;
  EXPECT_EQ(
      Run([&] { return RunQuitFileNotFound(t.context, &argument); }).result, 0);

  argument.name = "NONE";
  t.console.Type("c");
  Outcome go_on =
      Run([&] { return RunExitFileNotFound(t.context, &argument); });
  EXPECT_EQ(go_on.ended, -1);
  EXPECT_TRUE(go_on.shown);
  EXPECT_EQ(t.Row(4), "second screen");
  EXPECT_EQ(t.Row(5), "");  // the third screen only comes on leaving
  t.console.Push(kKeyEnter);
  t.console.Type("x");  // the key after the third screen
  Outcome leave =
      Run([&] { return RunExitFileNotFound(t.context, &argument); });
  EXPECT_EQ(leave.ended, 0);
  EXPECT_EQ(t.Row(5), "third screen");
  EXPECT_EQ(t.console.pending(), 0u);
}

TEST_F(FileCommandsTest, ChkdirStopsOnlyWhenSpaceIsShort) {
  int32_t free = FreeDiskSpace(t.context, 3);
  ASSERT_GT(free, 0);
  struct Case {
    const char* what;
    const char* value;  // nullptr: no definition
    int32_t required;
    int result;
  } cases[] = {
      {"nothing required", "C:\\APP", 0, 0},
      {"enough", "c:\\APP", 1, 0},
      {"too much", "C:\\APP", INT32_MAX, 1},
      {"current drive", "APP", INT32_MAX, 1},
      {"no definition", nullptr, 1, 0},
  };
  t.drives.SelectDrive(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::ChkdirArgument argument;
    if (c.value) argument.directory = t.Define("CHK", c.value);
    argument.screen = screen;
    argument.required = c.required;
    if (c.result) t.console.Type("x");
    Outcome o = Run([&] { return RunChkdir(t.context, &argument); });
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.shown, c.result == 1);
  }
  // An unmapped drive keeps the figures of the last query that worked.
  EXPECT_EQ(FreeDiskSpace(t.context, 20) > 0, true);
}

}  // namespace
}  // namespace install::files
