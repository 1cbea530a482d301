// SPDX-License-Identifier: GPL-3.0-or-later
// The whole sample product installed headless: every package, then the
// system files it edited on C: and the program-list entry it added.
#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/sample_disks.h"

namespace {

TEST(SampleSystem, EveryPackageEditsItsFilesExactly) {
  e2e::TempDir dir;
  std::vector<std::string> args = sample::Args(dir);
  args.insert(args.end(), {"--env", "PATH=C:\\DOS"});
  dir.Write("c/WINDOWS/WIN.INI",
            "[windows]\r\nload=\r\n\r\n[fonts]\r\nArial=ARIAL.FON\r\n\r\n"
            "[devices]\r\nPCL / HP LaserJet=HPPCL,LPT1:\r\n");
  dir.Write("c/CONFIG.SYS", "FILES=10\r\nDEVICE=X.SYS\r\n");
  dir.Write("c/AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\n\x1a");
  const std::string keys =
      "ENTER\n"                                                 // welcome
      "ENTER DOWN ENTER DOWN ENTER DOWN ENTER DOWN ENTER F1\n"  // five
      "DOWN DOWN ENTER F1\n"  // every optional file
      "ENTER ENTER\n"         // destination C:\SAMPLE
      "ENTER ENTER ENTER\n"   // three disks
      "u\n"                   // CONFIG.SYS: update
      "ENTER ENTER\n"         // AUTOEXEC.BAT: update, done
      "ENTER\n"               // program files installed
      "DOWN ENTER F1\n"       // the serif font
      "DOWN ENTER F1\n"       // German menus
      "ENTER\n"               // readme
      "ENTER F1\n";           // leave
  // No display: the progent started by SPAWN says so and ends at once.
  e2e::Run run = e2e::RunInstall(
      dir, keys, args, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  EXPECT_EQ(e2e::ReadFile(dir.path() + "/c/CONFIG.SYS"),
            "files   = 20\r\nDEVICE=X.SYS\r\nbuffers = 30\r\n");
  EXPECT_EQ(e2e::ReadFile(dir.path() + "/c/AUTOEXEC.BAT"),
            "@ECHO OFF\r\nPROMPT $P$G\r\n"
            "\r\nPATH C:\\SAMPLE;C:\\WINDOWS;C:\\DOS\r\n"
            "\r\nSET TEMP=C:\\SAMPLE\r\n\x1a");
  EXPECT_EQ(e2e::ReadFile(dir.path() + "/c/WINDOWS/WIN.INI"),
            "[windows]\r\nload=\r\n\r\n"
            "[fonts]\r\nArial=ARIAL.FON\r\nSample Serif=SAMPSERF.FON\r\n\r\n"
            "[devices]\r\nPCL / HP LaserJet=HPPCL,LPT1:\r\n"
            "\r\n[sample]\r\nfont=serif\r\ndirectory=C:\\SAMPLE\r\n"
            "language=german\r\n\r\n"
            "\r\n[extensions]\r\nsmp=C:\\SAMPLE\\SAMPLE.EXE ^.smp\r\n\r\n"
            "\r\n[HPPCL,LPT1]\r\npaper=A4\r\n\r\n");
  // The prompt showed what AUTOEXEC was going to add.
  EXPECT_NE(run.screens.find("PATH C:\\WINDOWS;C:\\SAMPLE;"),
            std::string::npos);
  // No temporary file is left beside the edited files.
  for (const auto& [name, entry] : sample::Tree(dir.path() + "/c"))
    EXPECT_TRUE(name.rfind("KT", 0) != 0 &&
                name.find("/VR") == std::string::npos)
        << name;

  e2e::Run list = e2e::RunProgram(e2e::Program("proglist"),
                                  {"--profile", dir.path() + "/profile.db"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("Main Group"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Sample Office"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("C:\\SAMPLE\\SAMPLE.EXE"), std::string::npos)
      << list.out;
}

}  // namespace
