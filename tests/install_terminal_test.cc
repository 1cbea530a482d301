// install in a real terminal: tmux runs it, send-keys types, capture-pane
// reads what a person would see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/e2e.h"

namespace {

const char kTerminalCtl[] = R"(KEY
{
CONTINUE,c
QUIT,q
}
DEFINE TARGET,C:\ABCDEF
SCREEN MAINMENU,1,0
{
Terminal test menu
}
SCREEN ASK,3,2
{
Directory:  $(CUR)
}
SCREEN CONF,3,2
{
Chosen $(TARGET)
}
SCREEN BYE,3,2
{
done
}
PACKAGE ONE,First package,5,TARGET
{
DIR TARGET,ASK,CONF
}
PACKAGE QUIT,Leave,0,TARGET
{
EXIT
}
POST
{
CLS
BYE
OK
}
)";

class InstallTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v tmux >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tmux is not installed";
    socket_ = "ctl-install-" + std::to_string(getpid());
  }
  void TearDown() override { Tmux({"kill-server"}); }

  e2e::Run Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", "-f", "/dev/null", "-L", socket_});
    return e2e::RunProgram("/usr/bin/tmux", args,
                           {"TMUX_TMPDIR=" + dir_.path(), "TMUX="});
  }
  std::string Capture() { return Tmux({"capture-pane", "-p", "-t", "t"}).out; }
  // Polls the pane until it shows `text`; false after 10 seconds.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    return false;
  }
  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "t"});
    Tmux(keys);
  }

  e2e::TempDir dir_;
  std::string socket_;
};

TEST_F(InstallTerminal, KeysGlyphsAndResizeComeThrough) {
  dir_.Write("a/install.ctl", e2e::Dos(kTerminalCtl));
  dir_.Write("c/.keep", "");
  std::ofstream(dir_.path() + "/run.sh")
      << "XDG_DATA_HOME=" << dir_.path() << " XDG_CONFIG_HOME=" << dir_.path()
      << " timeout --foreground 60 " << e2e::Program("ctlinstall")
      << " --drive A:=" << dir_.path() << "/a --drive C:=" << dir_.path()
      << "/c 2> err; echo $? > rc; sleep 60\n";
  ASSERT_EQ(Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "t", "-c",
                  dir_.path(), "sh", "run.sh"})
                .exit_code,
            0);
  // The pointer's row comes after the title and the box's top, so once it
  // shows, the menu is all there.
  ASSERT_TRUE(WaitFor("\u25baFirst package")) << Capture();
  std::string menu = Capture();
  EXPECT_NE(menu.find("Terminal test menu"), std::string::npos) << menu;
  EXPECT_NE(menu.find("\u250c"), std::string::npos) << menu;

  // Arrows move the pointer; Enter marks; F1 runs the package.
  Keys({"Down"});
  ASSERT_TRUE(WaitFor("\u25baLeave")) << Capture();
  Keys({"Up", "Enter", "F1"});
  ASSERT_TRUE(WaitFor("Directory: C:\\ABCDEF")) << Capture();
  Keys({"BSpace", "BSpace", "BSpace", "x", "y", "z"});
  ASSERT_TRUE(WaitFor("Directory: C:\\ABCXYZ")) << Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Chosen C:\\ABCXYZ")) << Capture();

  // A resize repaints the whole screen.
  Tmux({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(WaitFor("Chosen C:\\ABCXYZ")) << Capture();

  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("\u2022First package")) << Capture();
  Keys({"Down", "Enter", "F1"});
  ASSERT_TRUE(WaitFor("done")) << Capture();
  Keys({"Enter"});
  for (int i = 0; i < 300 && e2e::ReadFile(dir_.path() + "/rc").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  EXPECT_EQ(e2e::ReadFile(dir_.path() + "/rc"), "0\n")
      << e2e::ReadFile(dir_.path() + "/err");
}

TEST_F(InstallTerminal, SmallTerminalIsRefusedBeforeDrawing) {
  dir_.Write("a/install.ctl", e2e::Dos(kTerminalCtl));
  dir_.Write("c/.keep", "");
  std::ofstream(dir_.path() + "/run.sh")
      << "XDG_DATA_HOME=" << dir_.path() << " timeout --foreground 60 "
      << e2e::Program("ctlinstall") << " --drive A:=" << dir_.path()
      << "/a --drive C:=" << dir_.path()
      << "/c 2> err; echo $? > rc; sleep 60\n";
  ASSERT_EQ(Tmux({"new-session", "-d", "-x", "70", "-y", "20", "-s", "t", "-c",
                  dir_.path(), "sh", "run.sh"})
                .exit_code,
            0);
  for (int i = 0; i < 300 && e2e::ReadFile(dir_.path() + "/rc").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  EXPECT_EQ(e2e::ReadFile(dir_.path() + "/rc"), "2\n");
  EXPECT_NE(e2e::ReadFile(dir_.path() + "/err").find("80"), std::string::npos)
      << e2e::ReadFile(dir_.path() + "/err");
  EXPECT_EQ(Capture().find("Terminal test menu"), std::string::npos);
}

}  // namespace
