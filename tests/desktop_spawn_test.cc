// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end runs of SPAWN: a host script on a mapped drive, progent, a
// program that is not there, and two installers at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/e2e.h"

namespace {

using e2e::Dos;
using e2e::RunInstall;
using e2e::TempDir;

// Control file: one SPAWN line, then EXITFILENOTFOUND on C:\TOOLS\ARGS.TXT
// (when it is missing, shows "args missing" and ends install on the key q),
// then the screen "after spawn".
std::string SpawnCtl(const std::string& spawn) {
  return "DEFINE TOOLS,C:\\TOOLS\nDEFINE APPDIR,C:\\SAMPLE\n"
         "KEY\n{\nQUIT,q\n}\n"
         "SCREEN MISSING,2,1\n{\nargs missing\n}\n"
         "SCREEN AFTER,1,1\n{\nafter spawn\n}\n"
         "PRE\n{\n" +
         spawn + "\nEXITFILENOTFOUND TOOLS,ARGS.TXT,MISSING\nAFTER\nOK\n}\n";
}

// Writes its arguments and PATH to args.part and, a second later, renames it
// to ARGS.TXT: a complete ARGS.TXT means the script has ended.
const char kRecorder[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")\"\n"
    "printf '%s\\n' \"$#\" \"$@\" \"$PATH\" > \"$out/args.part\"\n"
    "sleep 1\n"
    "mv \"$out/args.part\" \"$out/ARGS.TXT\"\n";

class DesktopSpawn : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() + "/c/TOOLS");
  }
  void Script(const std::string& name, const std::string& text) {
    std::string path = dir_.Write("c/TOOLS/" + name, text);
    chmod(path.c_str(), 0755);
  }
  // Runs install with its control file on a drive A: of its own (a, b, ...).
  e2e::Run Install(const std::string& a, const std::string& spawn,
                   const TempDir& keys_dir) {
    dir_.Write(a + "/install.ctl", Dos(SpawnCtl(spawn)));
    // Both installers of a run must find the same queues, and progent the
    // same program list, whatever the host environment says.
    return RunInstall(keys_dir, "q",
                      {"--drive", "A:=" + dir_.path() + "/" + a, "--drive",
                       "C:=" + dir_.path() + "/c", "--env", "PATH=C:\\DOS"},
                      {"XDG_RUNTIME_DIR=" + dir_.path(),
                       "XDG_CONFIG_HOME=" + dir_.path() + "/xdg-config",
                       "QT_QPA_PLATFORM=offscreen"});
  }
  TempDir dir_;
};

TEST_F(DesktopSpawn, HostScriptGetsArgumentsAndInstallWaitsForIt) {
  Script("RECORD.SH", kRecorder);
  auto start = std::chrono::steady_clock::now();
  e2e::Run run = Install(
      "a", "SPAWN $(TOOLS)\\RECORD.SH, first ,$(APPDIR)\\SAMPLE.EXE,two words",
      dir_);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_NE(std::string::npos, run.screens.find("after spawn"));
  EXPECT_EQ(std::string::npos, run.screens.find("args missing"))
      << "SPAWN did not wait";
  EXPECT_GE(seconds, 1.0);
  // The words of "first  C:\SAMPLE\SAMPLE.EXE  two  words  ", and the host's
  // PATH rather than the one given to install with --env.
  EXPECT_EQ(std::string("4\nfirst\nC:\\SAMPLE\\SAMPLE.EXE\ntwo\nwords\n") +
                getenv("PATH") + "\n",
            e2e::ReadFile(dir_.path() + "/c/TOOLS/ARGS.TXT"));
}

TEST_F(DesktopSpawn, ProgentRunsBesideInstallAndEndsByItself) {
  if (!CTL_HAVE_PROGENT) GTEST_SKIP() << "progent is not built";
  std::string store = dir_.path() + "/xdg-config/ctlinstall/profile.db";
  dir_.Write("c/TOOLS/ARGS.TXT", "");
  e2e::Run run = Install("a",
                         "SPAWN C:\\NOWHERE\\Progent.Exe,-gSample "
                         "Office,-pSample Office,-eAPP.EXE",
                         dir_);
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_NE(std::string::npos, run.screens.find("after spawn"));
  // progent ran (its start-up check reached the executable) and, having
  // nothing to add, made no program list; install itself never did.
  EXPECT_FALSE(std::filesystem::exists(store)) << run.err;
}

TEST_F(DesktopSpawn, ProgramThatIsNotThereIsSkippedAtOnce) {
  Script("PLAIN.EXE", "MZ: no host program\n");
  for (const char* spawn : {"SPAWN C:\\TOOLS\\MISSING.EXE,x",
                            "SPAWN C:\\TOOLS\\PLAIN.EXE", "SPAWN C:\\TOOLS"}) {
    SCOPED_TRACE(spawn);
    e2e::Run run = Install("a", spawn, dir_);
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_NE(std::string::npos, run.screens.find("args missing"))
        << "the next command ran";
  }
}

TEST_F(DesktopSpawn, SecondInstallerSpawnsNothingWhileFirstWaits) {
  // The first installer's program runs until the test lets it go.
  Script("HOLD.SH",
         "#!/bin/sh\n"
         "out=\"$(dirname \"$0\")\"\n"
         ": > \"$out/held\"\n"
         "i=0\n"
         "while [ ! -e \"$out/release\" ] && [ $i -lt 200 ]; do sleep 0.05; "
         "i=$((i+1)); done\n"
         ": > \"$out/ARGS.TXT\"\n");
  Script("SECOND.SH", "#!/bin/sh\n: > \"$(dirname \"$0\")/second-ran\"\n");
  TempDir first_dir, second_dir;
  std::future<e2e::Run> first = std::async(std::launch::async, [&] {
    return Install("a", "SPAWN C:\\TOOLS\\HOLD.SH", first_dir);
  });
  std::string tools = dir_.path() + "/c/TOOLS";
  for (int i = 0; i < 200 && !std::filesystem::exists(tools + "/held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(std::filesystem::exists(tools + "/held"));

  e2e::Run second = Install("b", "SPAWN C:\\TOOLS\\SECOND.SH", second_dir);
  EXPECT_EQ(0, second.exit_code) << second.err;
  EXPECT_NE(std::string::npos, second.screens.find("args missing"));
  EXPECT_FALSE(std::filesystem::exists(tools + "/second-ran"));
  EXPECT_EQ(std::future_status::timeout,
            first.wait_for(std::chrono::seconds(0)))
      << "the first installer still waits";

  dir_.Write("c/TOOLS/release", "");
  e2e::Run run = first.get();
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ(std::string::npos, run.screens.find("args missing"));
  EXPECT_NE(std::string::npos, run.screens.find("after spawn"));

  // With the queue free again, the same SPAWN runs.
  e2e::Run again = Install("b", "SPAWN C:\\TOOLS\\SECOND.SH", second_dir);
  EXPECT_EQ(0, again.exit_code) << again.err;
  EXPECT_TRUE(std::filesystem::exists(tools + "/second-ran"));
}

}  // namespace
