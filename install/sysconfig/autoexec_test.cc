// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of AUTOEXEC: the new search path, the lines added before Ctrl-Z or
// at the end byte for byte, the prompt and done screens, and failures.
#include "install/sysconfig/autoexec.h"

#include <gtest/gtest.h>

#include "install/testing/test_context.h"

namespace install::sysconfig {
namespace {

using host::drives::MediumCall;
using host::drives::MediumPath;
using testing::EndCodeOf;
using testing::TestContext;

// Tests the three layers of AUTOEXEC separately: UpdatePath on plain strings, WriteAutoexec on a
// file of the test drives, and RunAutoexec with keys, screens and environment. The AutoexecCommand
// fixture prepares a run that would succeed, and each of its tests changes what it needs before
// calling Run. Results are read from the file, the fake console's rows and the list of names on
// C:, where a temporary file left behind would show.
TEST(UpdatePath, AddsMissingDirectoriesInFront) {
  struct {
    const char* name;
    std::string path, first, second;
    bool added;
    std::string line, additions;
  } cases[] = {
      {"both missing", "C:\\OS2;C:\\", "C:\\APP", "C:\\APP\\BIN", true,
       "PATH C:\\APP;C:\\APP\\BIN;C:\\OS2;C:\\", "PATH C:\\APP\\BIN;C:\\APP;"},
      {"both present in another case", "c:\\app;C:\\OS2;c:\\App\\Bin",
       "C:\\APP", "C:\\APP\\BIN", false, "", ""},
      {"equal apart from case: added once, as the second", "C:\\OS2", "c:\\app",
       "C:\\APP", true, "PATH C:\\APP;C:\\OS2", "PATH C:\\APP;"},
      {"a trailing backslash is another text", "C:\\APP\\", "C:\\APP",
       "C:\\APP\\", true, "PATH C:\\APP;C:\\APP\\", "PATH C:\\APP;"},
      {"empty search path", "", "C:\\A", "C:\\B", true, "PATH C:\\A;C:\\B;",
       "PATH C:\\B;C:\\A;"},
      {"PATH line of 255 fits", std::string(240, 'p'), "C:\\A", "C:\\B", true,
       "PATH C:\\A;C:\\B;" + std::string(240, 'p'), "PATH C:\\B;C:\\A;"},
      {"PATH line of 256 is refused", std::string(241, 'p'), "C:\\A", "C:\\B",
       false, "", ""},
      {"a directory over 127 is refused", "", std::string(128, 'd'), "C:\\B",
       false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path, additions;
    ASSERT_EQ(UpdatePath(&path, c.first, c.second, &additions), c.added);
    if (!c.added) {
      // A refusal must leave the caller's search path exactly as it was, without even the "PATH "
      // prefix.
      EXPECT_EQ(path, c.path);
      continue;
    }
    EXPECT_EQ(path, c.line);
    EXPECT_EQ(additions, c.additions);
  }
}

// The inserted text begins with its own CR LF, so a last line without a line end is closed, while
// one that has a line end is followed by a blank line.
TEST(WriteAutoexec, AddsLinesBeforeEveryCtrlZOrAtTheEnd) {
  struct {
    const char* name;
    bool exists;
    std::string before;
    const char* temp_line;
    std::string after;
  } cases[] = {
      {"ends with CR LF", true, "@ECHO OFF\r\n", "SET TEMP=C:\\A",
       "@ECHO OFF\r\n\r\nPATH C:\\A\r\n\r\nSET TEMP=C:\\A\r\n"},
      {"last line without a line end", true, "@ECHO OFF", "",
       "@ECHO OFF\r\nPATH C:\\A\r\n"},
      {"Ctrl-Z stays the last byte", true, "X\r\n\x1A", "",
       "X\r\n\r\nPATH C:\\A\r\n\x1A"},
      {"before each Ctrl-Z", true,
       "A\x1A"
       "B\x1A",
       "",
       "A\r\nPATH C:\\A\r\n\x1A"
       "B\r\nPATH C:\\A\r\n\x1A"},
      {"missing file", false, "", "SET TEMP=C:\\A",
       "\r\nPATH C:\\A\r\n\r\nSET TEMP=C:\\A\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    if (c.exists) t.Write("c/AUTOEXEC.BAT", c.before);
    EXPECT_EQ(WriteAutoexec(t.drives, "C:\\AUTOEXEC.BAT", "C:\\", "PATH C:\\A",
                            c.temp_line),
              AutoexecWrite::kDone);
    EXPECT_EQ(t.Read("c/AUTOEXEC.BAT"), c.after);
    // The prefix "C:\" puts the temporary file beside AUTOEXEC.BAT, so this also proves that it is
    // gone afterwards.
    EXPECT_EQ(t.Names("c"), std::vector<std::string>{"AUTOEXEC.BAT"});
  }
}

// The prompt, done and disk error screens use rows 0, 1 and 5, so a test can tell from the row
// text which of them was drawn. TEMP is not set here, so a test that expects no SET TEMP line has
// to set it.
class AutoexecCommand : public ::testing::Test {
 protected:
  AutoexecCommand() {
    update_path_ = t_.Define("UPDATEPATH", "");
    first_ = t_.Define("APPDIR", "C:\\APP");
    // RunAutoexec returns at once unless both definitions are marked as assigned; a value alone is
    // not enough.
    first_->assigned = 1;
    second_ = t_.Define("BINDIR", "C:\\APP\\BIN");
    second_->assigned = 1;
    args_.prompt = t_.AddScreen("ASK", 0, 0, {"Add $(UPDATEPATH)?"});
    args_.done = t_.AddScreen("DONE", 1, 0, {"Done"});
    t_.AddScreen("DISKERROR", 5, 0, {"Disk error"});
    args_.first = first_;
    args_.second = second_;
    context_.environment["PATH"] = "C:\\OS2";
  }
  void Run() { RunAutoexec(context_, &args_); }
  std::string Autoexec() { return t_.Read("c/AUTOEXEC.BAT"); }
  std::vector<std::string> Names() { return t_.Names("c"); }

  // Must stay above the two references, which are bound to its members when the fixture is built.
  TestContext t_;
  host::console::FakeConsole& console_ = t_.console;
  Context& context_ = t_.context;
  script::Definition* update_path_;
  script::Definition* first_;
  script::Definition* second_;
  script::AutoexecArgs args_;
};

TEST_F(AutoexecCommand, AsksWritesAndShowsTheDoneScreen) {
  t_.Write("c/AUTOEXEC.BAT", "@ECHO OFF\r\n");
  context_.environment["TEMP"] = "C:\\TMP";
  // One key agrees to the update, the other leaves the done screen; the check that none is pending
  // shows that both were taken.
  console_.Push(host::console::kKeyEnter);
  console_.Push(host::console::kKeyEnter);
  Run();
  // The additions list the second directory first, in the order they were added, while the PATH
  // line in the file starts with the first.
  EXPECT_EQ(update_path_->value, "PATH C:\\APP\\BIN;C:\\APP;");
  EXPECT_EQ(Autoexec(),
            "@ECHO OFF\r\n\r\nPATH C:\\APP;C:\\APP\\BIN;C:\\OS2\r\n");
  EXPECT_EQ(console_.screen().RowText(1), "Done");
  EXPECT_EQ(console_.pending(), 0u);
  EXPECT_EQ(Names(), std::vector<std::string>{"AUTOEXEC.BAT"});
}

TEST_F(AutoexecCommand, DoesNothingWithoutValuesOrWhenPresent) {
  int reads = console_.reads();
  second_->assigned = 0;
  Run();
  second_->assigned = 1;
  context_.environment["PATH"] = "c:\\app\\bin;C:\\APP";
  Run();
  // An unchanged read count means that no prompt waited for a key in either run.
  EXPECT_EQ(console_.reads(), reads);
  EXPECT_TRUE(Names().empty());
  // UpdatePath refuses before UPDATEPATH is set, so the definition is still unassigned.
  EXPECT_FALSE(update_path_->assigned);
}

TEST_F(AutoexecCommand, NoUpdateWritesNothing) {
  t_.Bind("NOUPDATE", 'N');
  // The key is bound as 'N' and pressed as 'n', so matching must ignore case.
  console_.Push({'n', 0x31});
  Run();
  // UPDATEPATH was already filled in when the prompt was drawn, although the user then declines.
  EXPECT_EQ(console_.screen().RowText(0), "Add PATH C:\\APP\\BIN;C:\\APP;?");
  EXPECT_EQ(console_.screen().RowText(1), "");
  EXPECT_TRUE(Names().empty());
}

TEST_F(AutoexecCommand, FailedWriteStopsAndKeepsTheFile) {
  const std::string old_text = "@ECHO OFF\r\nREM keep me\r\n";
  for (int64_t budget : {0, 12}) {
    SCOPED_TRACE("disk full after " + std::to_string(budget) + " bytes");
    t_.Write("c/AUTOEXEC.BAT", old_text);
    t_.LeaveSpace(budget);
    console_.Push(host::console::kKeyEnter);
    int code = EndCodeOf([&] { Run(); });
    EXPECT_EQ(code, 10);
    EXPECT_EQ(console_.screen().RowText(5), "Disk error");
    EXPECT_EQ(Autoexec(), old_text);
    EXPECT_EQ(Names(), std::vector<std::string>{"AUTOEXEC.BAT"});
  }
  t_.faults = {};
  // Once the user agreed, a file that cannot be read or replaced, or a
  // temporary file that cannot be made, is a failed write too.
  struct Fault {
    const char* what;
    MediumCall call;  // refused with kIo; kLookup: none
    bool read_fails;
  } faults[] = {
      {"cannot be opened", MediumCall::kOpenRead, false},
      {"read fails", MediumCall::kLookup, true},
      {"temporary file refused", MediumCall::kCreate, false},
      {"replace fails", MediumCall::kReplace, false},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    t_.Write("c/AUTOEXEC.BAT", old_text);
    t_.faults = {};
    if (f.call != MediumCall::kLookup)
      t_.faults.call = [&f](MediumCall call, const MediumPath&) {
        return call == f.call ? host::Error::kIo : host::Error::kNone;
      };
    if (f.read_fails) t_.faults.read = [](size_t) -> int64_t { return -1; };
    console_.Push(host::console::kKeyEnter);
    int code = EndCodeOf([&] { Run(); });
    t_.faults = {};
    EXPECT_EQ(code, 10);
    EXPECT_EQ(console_.screen().RowText(5), "Disk error");
    EXPECT_EQ(Autoexec(), old_text);
    EXPECT_EQ(Names(), std::vector<std::string>{"AUTOEXEC.BAT"});
  }
  {
    // The done screen would say the file was updated.
    SCOPED_TRACE("read-only: a failed write as well");
    t_.Write("c/AUTOEXEC.BAT", old_text, 0, host::drives::kReadOnly);
    console_.Push(host::console::kKeyEnter);
    console_.Push(host::console::kKeyEnter);
    int code = EndCodeOf([&] { Run(); });
    EXPECT_EQ(code, 10);
    EXPECT_EQ(console_.screen().RowText(5), "Disk error");
    EXPECT_NE(console_.screen().RowText(1), "Done");
    EXPECT_EQ(Autoexec(), old_text);
    EXPECT_EQ(Names(), std::vector<std::string>{"AUTOEXEC.BAT"});
  }
}

}  // namespace
}  // namespace install::sysconfig
