// SPDX-License-Identifier: GPL-3.0-or-later
// SPAWN: the argument vector, the parameter text, which host program a DOS
// path starts, and the wait.
#include "install/desktop/session_launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/drives/drive_mapping.h"
#include "host/session/session.h"
#include "install/testing/test_context.h"

namespace install::desktop {
namespace {

using testing::TestContext;

// A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The limit counts the trailing blanks: 100 + 2 + 49 + 2 is exactly 153, and one character more
// drops the second argument. The "c" behind it would fit but goes too. A lone argument of 152
// needs 154 and leaves the text empty.
TEST(ParameterText, EachArgumentFollowedByTwoBlanksWithinTheLimits) {
  struct Case {
    const char* what;
    std::vector<std::string> vector;
    std::string text;
  } cases[] = {
      {"no arguments", {"X.EXE"}, ""},
      {"slot 0 is not used", {"X.EXE", "A", "B"}, "A  B  "},
      {"empty argument", {"X.EXE", "", "B"}, "  B  "},
      {"exactly 153",
       {"X.EXE", std::string(100, 'a'), std::string(49, 'b')},
       std::string(100, 'a') + "  " + std::string(49, 'b') + "  "},
      {"one over: that argument and all after it are dropped",
       {"X.EXE", std::string(100, 'a'), std::string(50, 'b'), "c"},
       std::string(100, 'a') + "  "},
      {"a single argument too long", {"X.EXE", std::string(152, 'a'), "b"}, ""},
      {"more than 18", std::vector<std::string>(21, "z"),
       [] {
         // Slot 0 and 20 arguments go in, 18 come out. At 3 characters each they make 54, so it is
         // the count that stops the loop and not the length.
         std::string s;
         for (int i = 0; i < 18; ++i) s += "z  ";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = ParameterText(c.vector);
    EXPECT_EQ(c.text, text);
    EXPECT_LE(text.size(), kMaxParameterText);
  }
}

// Slot 0 must keep its $(APPDIR) while slot 1 has it replaced; a name without a definition stays
// as written.
TEST(ArgumentVector, SlotZeroAsWrittenArgumentsExpandedAtMostEighteen) {
  TestContext t;
  t.Define("APPDIR", "C:\\SAMPLE");
  script::SpawnArgs args;
  args.executable = "$(APPDIR)\\RUN.EXE";
  args.arguments = {"-e$(APPDIR)\\SAMPLE.EXE", "$(NONE)"};
  for (int i = 0; i < 20; ++i) args.arguments.push_back(std::to_string(i));
  std::vector<std::string> v = ArgumentVector(t.context, &args);
  ASSERT_EQ(1 + kMaxSpawnArguments, v.size());
  EXPECT_EQ("$(APPDIR)\\RUN.EXE", v[0]);
  EXPECT_EQ("-eC:\\SAMPLE\\SAMPLE.EXE", v[1]);
  EXPECT_EQ("$(NONE)", v[2]);
  // Two arguments come before the numbers, so slot 3 holds "0" and slot 18, the last one kept,
  // holds "15".
  EXPECT_EQ("15", v[18]);
}

// Drive C: is a scratch directory, which is also the queues' place and
// install's own directory.
class Spawn : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        std::filesystem::temp_directory_path() / "ctl-spawn-XXXXXX";
    dir_ = mkdtemp(pattern.data());
    // Has to be set before a test creates a queue, so that the queues land in the scratch
    // directory.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    std::filesystem::create_directories(dir_ + "/c/tools");
    std::filesystem::create_directories(dir_ + "/bin");
    std::string err;
    ASSERT_TRUE(
        host::drives::MapDrive(&drives_, 'C', {{dir_ + "/c", false, ""}}, &err))
        << err;
    // The context keeps a pointer to the fixture's table, which is declared before the context and
    // so outlives it.
    t.context.drives = &drives_;
    t.context.program_directory = dir_ + "/bin";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& relative, const std::string& text,
                    mode_t mode) {
    std::string path = dir_ + "/" + relative;
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the mode is set and the file can be run.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  // A script that writes its arguments to args.part, waits a little and
  // only then renames it to args: the file exists once the script is done.
  void WriteRecorder(const std::string& relative) {
    // Writes one argument to a line. The pause makes a wait that returns too early visible: args
    // would not be there yet.
    Write(relative,
          "#!/bin/sh\n"
          "out=\"$(dirname \"$0\")\"\n"
          "printf '%s\\n' \"$@\" > \"$out/args.part\"\n"
          "sleep 0.3\n"
          "mv \"$out/args.part\" \"$out/args\"\n",
          0755);
  }

  std::string dir_;
  host::drives::DriveTable drives_;
  TestContext t;
};

// The rows cover a match in other letter case, a file without execute permission, a directory, a
// missing file and an unmapped drive. PROGENT.EXE is found under any drive or none, but not when
// more follows the name.
TEST_F(Spawn, HostProgramOfDosPath) {
  Write("c/tools/run.sh", "#!/bin/sh\n", 0755);
  Write("c/tools/data.txt", "text\n", 0644);
  Write("bin/progent", "#!/bin/sh\n", 0755);
  struct Case {
    const char* path;
    std::string program;  // empty: nothing starts
  } cases[] = {
      {"C:\\TOOLS\\RUN.SH", dir_ + "/c/tools/run.sh"},
      {"c:/tools/run.sh", dir_ + "/c/tools/run.sh"},
      {"C:\\TOOLS\\DATA.TXT", ""},
      {"C:\\TOOLS", ""},
      {"C:\\TOOLS\\MISSING.EXE", ""},
      {"D:\\TOOLS\\RUN.SH", ""},
      {"C:\\..\\..\\bin\\progent", ""},
      {"PROGENT.EXE", dir_ + "/bin/progent"},
      {"Z:\\NOWHERE\\progent.exe", dir_ + "/bin/progent"},
      {"A:progent.EXE", dir_ + "/bin/progent"},
      {"C:\\PROGENT.EXE.BAK", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string program;
    bool found = HostProgram(t.context, c.path, &program);
    EXPECT_EQ(!c.program.empty(), found);
    if (found) {
      EXPECT_EQ(c.program, program);
    }
  }
  // The name alone is not enough; the file must exist beside install.
  std::filesystem::remove(dir_ + "/bin/progent");
  std::string program;
  EXPECT_FALSE(HostProgram(t.context, "PROGENT.EXE", &program))
      << "no progent beside install";
}

TEST_F(Spawn, WaitsForTheProgramWithTerminalGivenAway) {
  WriteRecorder("c/tools/record.sh");
  t.Define("TOOLS", "C:\\TOOLS");
  script::SpawnArgs args;
  args.executable = "$(TOOLS)\\RECORD.SH";
  args.arguments = {"-gSample Office", "$(TOOLS)", ""};
  RunSpawn(t.context, &args);
  // The arguments travel as one text that is split at blanks, so "-gSample Office" arrives as two
  // and the empty one disappears.
  EXPECT_EQ("-gSample\nOffice\nC:\\TOOLS\n", Read(dir_ + "/c/tools/args"));
  EXPECT_EQ(1, t.console.suspends());
  EXPECT_EQ(1, t.console.resumes());

  // The queue is free again for the next SPAWN.
  std::string err;
  EXPECT_TRUE(host::session::TerminationQueue::Create(kTerminationQueue, &err))
      << err;
}

TEST_F(Spawn, NothingStartsWhileAnotherHoldsTheQueueOrWithoutProgram) {
  WriteRecorder("c/tools/record.sh");
  std::string err;
  {
    // Held only within this block. If it were still held below, the other starts would stop at the
    // queue and never get to their own reason.
    auto held =
        host::session::TerminationQueue::Create(kTerminationQueue, &err);
    ASSERT_TRUE(held) << err;
    StartAndWait(t.context, "C:\\TOOLS\\RECORD.SH",
                 {"C:\\TOOLS\\RECORD.SH", "x"});
  }
  StartAndWait(t.context, "C:\\TOOLS\\MISSING.EXE", {"C:\\TOOLS\\MISSING.EXE"});
  // Has execute permission, so it passes HostProgram and gets as far as StartSession, with the
  // terminal already given away.
  Write("c/tools/plain.exe", "MZ not a host program", 0755);
  StartAndWait(t.context, "C:\\TOOLS\\PLAIN.EXE", {"C:\\TOOLS\\PLAIN.EXE"});
  // args.part appears as soon as the recorder runs, so its absence shows that the script was not
  // even started.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/c/tools/args.part"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/c/tools/args"));
  // Compared with each other because the rows differ in whether they reach Suspend at all; what
  // counts is that the terminal comes back.
  EXPECT_EQ(t.console.suspends(), t.console.resumes());
  EXPECT_TRUE(host::session::TerminationQueue::Create(kTerminationQueue, &err))
      << err;
}

}  // namespace
}  // namespace install::desktop
