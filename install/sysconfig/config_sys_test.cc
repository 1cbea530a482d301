// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of CONFIG: the FILES and BUFFERS rule, whole files byte for byte,
// the prompt, and failed or refused rewrites.
#include "install/sysconfig/config_sys.h"

#include <gtest/gtest.h>

#include <functional>

#include "install/testing/test_context.h"

namespace install::sysconfig {
namespace {

using host::drives::MediumCall;
using host::drives::MediumPath;
using testing::Crlf;
using testing::EndCodeOf;
using testing::TestContext;

// Checks CONFIG at three levels: the rule for a single line, BuildConfigSys with its commit on
// fake drives, and RunConfig behind a fake console. Keys are queued before a run, and the
// console's read count shows whether a question was asked. Faults set on the test context make
// single drive calls fail. The directory listing after a run proves that no temporary file was
// left behind.
TEST(FixConfigLine, FilesAndBuffersRule) {
  struct {
    const char* line;
    const char* written;
    bool files, buffers, changed;
  } cases[] = {
      {"FILES=10\n", "files   = 20\n", true, false, true},
      {"BUFFERS=40\n", "buffers = 40\n", false, true, false},
      {"files=255\n", "files   = 255\n", true, false, false},
      {"FILES = 2 ; 5\n", "files   = 25\n", true, false, false},
      {"FILES=\n", "files   = 20\n", true, false, true},
      {"FILEHANDLES=5\n", "files   = 20\n", true, false, true},
      {"Buffer=5", "buffers = 30\n", false, true, true},
      {"files=0040\n", "files   = 40\n", true, false, false},
      // Past three significant digits the value is above any minimum.
      {"FILES=1000\n", "FILES=1000\n", true, false, false},
      {" FILES=10\n", " FILES=10\n", false, false, false},
      {"REM FILES=10\n", "REM FILES=10\n", false, false, false},
      {"BUFFE=1\n", "BUFFE=1\n", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Fresh flags for each case: FixConfigLine sets them but does not clear them, so a shared
    // object would carry one case into the next.
    ConfigFlags flags;
    // "FILES = 2 ; 5" shows that digits are joined across other characters: 2, then 2 * 10 + 5 =
    // 25, which is above 20 and stays.
    EXPECT_EQ(FixConfigLine(c.line, &flags), c.written);
    EXPECT_EQ(flags.files_seen, c.files);
    EXPECT_EQ(flags.buffers_seen, c.buffers);
    // The flag means a raised value, not a different text: "BUFFERS=40" comes back respelled with
    // the flag still false.
    EXPECT_EQ(flags.changed, c.changed);
  }
}

// Compares bytes on disk, so it also covers the line ends: text is built with LF and must arrive
// as CR LF. BUFFERS=99 behind the Ctrl-Z is not seen, hence the default of 30 in that case.
TEST(BuildConfigSys, WholeFiles) {
  const std::string long_line(300, 'r');
  struct {
    const char* name;
    bool exists;
    std::string before;  // bytes on disk
    ConfigBuild build;
    std::string after;
  } cases[] = {
      {"raise FILES, keep the rest", true,
       "FILES=10\r\nBUFFERS=40\r\nDEVICE=X.SYS\r\n", ConfigBuild::kChanged,
       "files   = 20\r\nbuffers = 40\r\nDEVICE=X.SYS\r\n"},
      {"every FILES line", true, "FILES=5\r\nBUFFERS=30\r\nfiles=50\r\n",
       ConfigBuild::kChanged,
       "files   = 20\r\nbuffers = 30\r\nfiles   = 50\r\n"},
      {"high enough: untouched", true, "FILES=30\r\nBUFFERS=30\r\n",
       ConfigBuild::kUnchanged, "FILES=30\r\nBUFFERS=30\r\n"},
      {"BUFFERS added last", true, "FILES=30\r\nREM x\r\n",
       ConfigBuild::kChanged, "files   = 30\r\nREM x\r\nbuffers = 30\r\n"},
      {"last line without a line end", true, "REM x", ConfigBuild::kChanged,
       "REM x\r\nfiles   = 20\r\nbuffers = 30\r\n"},
      {"FILES last, without a line end", true, "BUFFERS=30\r\nFILES=8",
       ConfigBuild::kChanged, "buffers = 30\r\nfiles   = 20\r\n"},
      {"text ends at Ctrl-Z", true,
       "FILES=5\r\n\x1A"
       "BUFFERS=99\r\n",
       ConfigBuild::kChanged, "files   = 20\r\nbuffers = 30\r\n"},
      {"long lines kept whole", true,
       long_line + "\r\nFILES=1\r\nBUFFERS=31\r\n", ConfigBuild::kChanged,
       long_line + "\r\nfiles   = 20\r\nbuffers = 31\r\n"},
      {"empty file", true, "", ConfigBuild::kChanged,
       "files   = 20\r\nbuffers = 30\r\n"},
      {"missing file", false, "", ConfigBuild::kMissing,
       "files   = 20\r\nbuffers = 30\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    if (c.exists) t.Write("c/CONFIG.SYS", c.before);
    TempRewrite rewrite(t.drives);
    // The prefix puts the temporary file in the root of C:, the directory listed at the end, so a
    // leftover would show up there.
    ASSERT_EQ(BuildConfigSys(t.drives, "C:\\CONFIG.SYS", "C:\\", &rewrite),
              c.build);
    // An unchanged file has already had its temporary file discarded, so there is nothing to
    // commit.
    if (c.build != ConfigBuild::kUnchanged) {
      EXPECT_EQ(rewrite.path().substr(0, 5), "C:\\KT");
      // Three characters of prefix plus the eight of the KTXXXXXX template.
      EXPECT_EQ(rewrite.path().size(), 11u);
      ASSERT_EQ(rewrite.Commit("C:\\CONFIG.SYS"), ReplaceResult::kDone);
    }
    EXPECT_EQ(t.Read("c/CONFIG.SYS"), c.after);
    EXPECT_EQ(t.Names("c"), std::vector<std::string>{"CONFIG.SYS"});
  }
}

// RunConfig with a fake console; the end of the installer is caught.
class ConfigCommand : public ::testing::Test {
 protected:
  // The two screens use different rows, 0 for the question and 5 for the disk error, so a test can
  // tell which one was drawn.
  ConfigCommand() {
    prompt_ = t_.AddScreen("ASKCONFIG", 0, 0, {"Update CONFIG.SYS?"});
    t_.AddScreen("DISKERROR", 5, 0, {"Disk error"});
    t_.Bind("NOUPDATE", 'n');
    argument_.prompt = prompt_;
  }

  void Run() { RunConfig(t_.context, &argument_); }
  std::string Config() { return t_.Read("c/CONFIG.SYS"); }
  std::vector<std::string> Names() { return t_.Names("c"); }

  TestContext t_;
  // An alias into t_, which therefore has to be declared first.
  host::console::FakeConsole& console_ = t_.console;
  script::Screen* prompt_;
  script::ConfigArgument argument_;
};

// Three runs over the same file: refused, accepted, and then with nothing left to raise.
TEST_F(ConfigCommand, AsksOnlyWhenSomethingChanges) {
  const std::string old_text = Crlf("FILES=10\nBUFFERS=40\n");
  t_.Write("c/CONFIG.SYS", old_text);
  console_.Push({'n', 0x31});
  Run();
  EXPECT_EQ(console_.screen().RowText(0), "Update CONFIG.SYS?");
  EXPECT_EQ(Config(), old_text);
  // The new text is written before the question is asked, so a refusal must also remove the
  // temporary file.
  EXPECT_EQ(Names(), std::vector<std::string>{"CONFIG.SYS"});

  console_.Push({'x', 0x2D});  // beeps, then Enter goes on
  console_.Push(host::console::kKeyEnter);
  Run();
  EXPECT_EQ(console_.beeps(), 1);
  EXPECT_EQ(Config(), Crlf("files   = 20\nbuffers = 40\n"));

  // The read count keeps growing over the runs, so it is compared with its value just before this
  // one.
  int reads = console_.reads();
  Run();  // nothing left to change: no prompt
  EXPECT_EQ(console_.reads(), reads);
  EXPECT_EQ(Names(), std::vector<std::string>{"CONFIG.SYS"});
}

// With no old text to lose, kMissing goes straight to the commit, past the screen and the
// question.
TEST_F(ConfigCommand, MissingFileIsCreatedWithoutAsking) {
  Run();
  EXPECT_EQ(Config(), "files   = 20\r\nbuffers = 30\r\n");
  EXPECT_EQ(console_.reads(), 0);
  EXPECT_EQ(console_.screen().RowText(0), "");
}

// The read-only attribute does not hinder building the new text; the refusal comes from Commit,
// after the user has agreed.
TEST_F(ConfigCommand, ReadOnlyFileAfterYesIsADiskError) {
  const std::string old_text = Crlf("FILES=10\n");
  t_.Write("c/CONFIG.SYS", old_text, 0, host::drives::kReadOnly);
  console_.Push(host::console::kKeyEnter);
  int code = EndCodeOf([&] { Run(); });
  EXPECT_EQ(code, 10);
  EXPECT_EQ(Config(), old_text);
  EXPECT_EQ(Names(), std::vector<std::string>{"CONFIG.SYS"});
}

// A full disk, or a replace that fails: the file keeps its old text and no
// temporary file is left.
TEST_F(ConfigCommand, FailedRewriteStopsWithDiskErrorAndKeepsTheFile) {
  // The new text is 30 bytes for the REM line with CR LF, then 14 each for FILES and the added
  // BUFFERS, 58 in all. Limits of 10 and 40 bytes thus fall inside the first and second lines.
  const std::string old_text = Crlf("REM a long enough first line\nFILES=10\n");
  struct Case {
    const char* what;
    int64_t space;  // -1: no limit
    bool fail_replace;
  } cases[] = {
      {"disk full at once", 0, false},
      {"disk full after 10 bytes", 10, false},
      {"disk full after 40 bytes", 40, false},
      {"replace fails", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t_.Write("c/CONFIG.SYS", old_text);
    t_.faults = {};
    if (c.space >= 0) t_.LeaveSpace(c.space);
    if (c.fail_replace)
      t_.faults.call = [](MediumCall call, const MediumPath&) {
        // Creating and writing still succeed, so this case gets as far as the commit before it
        // fails.
        return call == MediumCall::kReplace ? host::Error::kIo
                                            : host::Error::kNone;
      };
    // Only the replace case reaches the question; on a full disk the build fails before it.
    console_.Push(host::console::kKeyEnter);
    int code = EndCodeOf([&] { Run(); });
    EXPECT_EQ(code, 10);
    EXPECT_EQ(console_.screen().RowText(5), "Disk error");
    EXPECT_EQ(Config(), old_text);
    EXPECT_EQ(Names(), std::vector<std::string>{"CONFIG.SYS"});
  }
  t_.faults = {};
}

// CONFIG.SYS that cannot be read, or a temporary file that cannot be made:
// nothing is asked, nothing changes and the run goes on; a missing file
// whose new text cannot be written is a disk error. No temporary file stays.
TEST_F(ConfigCommand, FilesThatCannotBeReadOrMadeAreLeftAlone) {
  const std::string old_text = Crlf("FILES=10\n");
  // Makes a hook that fails one kind of call and lets the others through. It captures by value
  // because the hook outlives this call.
  auto refuse = [](MediumCall which, host::Error error) {
    return [which, error](MediumCall call, const MediumPath&) {
      return call == which ? error : host::Error::kNone;
    };
  };
  struct Case {
    const char* what;
    bool exists;
    std::function<host::Error(MediumCall, const MediumPath&)> call;
    bool read_fails;
    int64_t space;  // -1: no limit
    int end_code;   // -1: the run goes on
  } cases[] = {
      {"cannot be opened", true,
       refuse(MediumCall::kOpenRead, host::Error::kIo), false, -1, -1},
      {"read fails", true, nullptr, true, -1, -1},
      {"temporary file refused", true,
       refuse(MediumCall::kCreate, host::Error::kAccessDenied), false, -1, -1},
      {"missing, temporary file refused", false,
       refuse(MediumCall::kCreate, host::Error::kAccessDenied), false, -1, -1},
      {"missing, disk full", false, nullptr, false, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one drive, so the file of the case before must go or the "missing" cases
    // would find it.
    t_.Erase("c/CONFIG.SYS");
    if (c.exists) t_.Write("c/CONFIG.SYS", old_text);
    t_.faults = {};
    t_.faults.call = c.call;
    // A failed read ends the character loop just as the end of the text does. Only the failed()
    // check afterwards keeps a shortened text from being committed.
    if (c.read_fails) t_.faults.read = [](size_t) -> int64_t { return -1; };
    if (c.space >= 0) t_.LeaveSpace(c.space);
    int reads = console_.reads();
    int code = EndCodeOf([&] { Run(); });
    t_.faults = {};
    // Only the missing file on a full disk ends the installer; the other cases return from
    // RunConfig quietly.
    EXPECT_EQ(code, c.end_code);
    EXPECT_EQ(console_.reads(), reads);
    EXPECT_EQ(Config(), c.exists ? old_text : "");
    EXPECT_EQ(Names(), c.exists ? std::vector<std::string>{"CONFIG.SYS"}
                                : std::vector<std::string>{});
  }
}

// On the installer's drives: C: is current during the rewrite, the
// temporary file lies in C:'s current directory, and the drive that was
// current before is current again afterwards.
TEST_F(ConfigCommand, RewritesOnDriveCAndRestoresTheCurrentDrive) {
  t_.Map('A', {{"a", ""}});
  t_.MakeDirectory("c/WORK");
  t_.Write("c/CONFIG.SYS", "FILES=30\r\n");
  host::drives::DriveTable& drives = t_.drives;
  // Drives count from A: as 1, so C: is 3.
  ASSERT_TRUE(drives.SelectDrive(1));
  // Sets the current directory of C: while A: stays the current drive.
  ASSERT_TRUE(drives.ChangeDirectory("C:\\WORK"));
  std::vector<std::string> created;
  std::vector<int> drive_at_create;
  // Only records: it returns kNone for every call, so the run behaves as it would without a hook.
  t_.faults.call = [&](MediumCall call, const MediumPath& path) {
    if (call == MediumCall::kCreate) {
      std::string joined;
      for (const std::string& part : path) joined += "\\" + part;
      created.push_back(joined);
      drive_at_create.push_back(drives.CurrentDrive());
    }
    return host::Error::kNone;
  };
  console_.Push({'n', 0x31});
  Run();
  EXPECT_EQ(drives.CurrentDrive(), 1);
  EXPECT_EQ(Config(), "FILES=30\r\n");
  ASSERT_EQ(created.size(), 1u);
  // RunConfig passes an empty prefix, so the name is resolved against the current directory of C:,
  // here WORK, and not against the root.
  EXPECT_EQ(created[0].substr(0, 8), "\\WORK\\KT");
  EXPECT_EQ(drive_at_create[0], 3);

  console_.Push(host::console::kKeyEnter);
  Run();
  EXPECT_EQ(drives.CurrentDrive(), 1);
  EXPECT_EQ(Config(), "files   = 30\r\nbuffers = 30\r\n");
  EXPECT_TRUE(t_.Names("a").empty());
  // The commit moved the file from WORK to the root, so nothing may remain here.
  EXPECT_TRUE(t_.Names("c/WORK").empty());
  // The hook refers to local variables and must be removed before they go out of scope.
  t_.faults = {};
}

}  // namespace
}  // namespace install::sysconfig
