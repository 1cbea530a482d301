// SPDX-License-Identifier: GPL-3.0-or-later
// ctlinstall in a real terminal: tmux runs it, send-keys types, capture-pane
// reads what a person would see, during pauses and after the end too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e.h"
#include "tests/pause_product.h"
#include "tests/sample_disks.h"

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

// Screens shown only during pauses, for resizes while no key is awaited: the
// wide one reaches the last column and the last row of the 80x25 screen.
const char kResizeCtl[] = R"(KEY
{
CONTINUE,c
QUIT,q
}
DEFINE TARGET,C:\X
SCREEN MAINMENU,1,0
{
Resize test menu
}
SCREEN NARROW,3,2
{
Before the resize
}
SCREEN WIDE,0,0
{
Wide screen, top left



















                                                           right end of row 20 >



Bottom row
}
PACKAGE PAUSES,Pauses,5,TARGET
{
CLS
NARROW
SLEEP 3
CLS
WIDE
SLEEP 3
SLEEP 2
SLEEP 2
SLEEP 2
}
PACKAGE QUIT,Leave,0,TARGET
{
EXIT
}
)";

// A directory prompt on the last row of a screen that has text on its first
// row and on rows 20 to 22; row 23 is the lowest blank one.
const char kShortCtl[] = R"(KEY
{
CONTINUE,c
QUIT,q
}
DEFINE TARGET,C:\X
SCREEN MAINMENU,1,0
{
Short terminal menu
}
SCREEN ASK,0,0
{
Top row



















Row 20
Row 21
Row 22

Directory:  $(CUR)
}
SCREEN CONF,3,2
{
Chosen $(TARGET)
}
PACKAGE SHOW,Show,5,TARGET
{
DIR TARGET,ASK,CONF
}
PACKAGE QUIT,Leave,0,TARGET
{
EXIT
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
  // Runs ctlinstall with `args` in a detached window of the given size, `env`
  // set for it. Afterwards "rc" holds its exit status, "err" its standard
  // error and "stty" the terminal modes it left behind.
  void Start(const std::string& args, const std::string& env = "",
             int width = 80, int height = 25) {
    // Each run gets a session of its own: a server that is going away after
    // the last one ended would refuse a new one.
    session_ = "t" + std::to_string(++runs_);
    for (const char* name : {"rc", "err", "stty"})
      ::unlink((dir_.path() + "/" + name).c_str());
    std::ofstream(dir_.path() + "/run.sh")
        << "XDG_DATA_HOME=" << dir_.path() << " XDG_CONFIG_HOME=" << dir_.path()
        << " XDG_STATE_HOME=" << dir_.path() << " " << env
        << " timeout --foreground 60 " << e2e::Program("ctlinstall") << " "
        << args << " 2> err; echo $? > rc.tmp; stty -a > stty; mv rc.tmp rc;"
        << " sleep 60\n";
    ASSERT_EQ(Tmux({"new-session", "-d", "-x", std::to_string(width), "-y",
                    std::to_string(height), "-s", session_, "-c", dir_.path(),
                    "sh", "run.sh"})
                  .exit_code,
              0);
  }
  // The exit status once the run has ended; "timeout" after 10 seconds.
  std::string WaitForExit() {
    std::string rc;
    for (int i = 0;
         i < 300 && (rc = e2e::ReadFile(dir_.path() + "/rc")).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    if (rc.empty()) return "timeout";
    while (!rc.empty() && rc.back() == '\n') rc.pop_back();
    return rc;
  }
  std::string Capture() {
    return Tmux({"capture-pane", "-p", "-t", session_}).out;
  }
  // Polls the pane until one picture shows every text; false after 10
  // seconds.
  bool WaitForAll(const std::vector<std::string>& texts) {
    for (int i = 0; i < 300; ++i) {
      std::string pane = Capture();
      bool all = true;
      for (const std::string& text : texts)
        all = all && pane.find(text) != std::string::npos;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    return false;
  }
  bool WaitFor(const std::string& text) { return WaitForAll({text}); }
  bool WaitUntilGone(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (Capture().find(text) == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    return false;
  }
  // The terminal is back in the modes of the shell: line editing and echo.
  void ExpectTerminalRestored() {
    std::string modes = " " + e2e::ReadFile(dir_.path() + "/stty") + " ";
    for (char& c : modes)
      if (c == '\n' || c == ';') c = ' ';
    EXPECT_NE(modes.find(" icanon "), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  }
  std::string Drives() {
    return "--drive A:=" + dir_.path() + "/a --drive C:=" + dir_.path() + "/c";
  }
  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", session_});
    Tmux(keys);
  }

  e2e::TempDir dir_;
  std::string socket_;
  std::string session_;  // the window of the current run
  int runs_ = 0;
};

TEST_F(InstallTerminal, KeysGlyphsAndResizeComeThrough) {
  dir_.Write("a/install.ctl", e2e::Dos(kTerminalCtl));
  dir_.Write("c/.keep", "");
  Start(Drives());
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
  Tmux({"resize-window", "-t", session_, "-x", "100", "-y", "30"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(WaitFor("Chosen C:\\ABCXYZ")) << Capture();

  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("\u2022First package")) << Capture();
  Keys({"Down", "Enter", "F1"});
  ASSERT_TRUE(WaitFor("done")) << Capture();
  Keys({"Enter"});
  EXPECT_EQ(WaitForExit(), "0") << e2e::ReadFile(dir_.path() + "/err");
}

// A resize while the program pauses is followed at the next screen update,
// with no key read in between: a screen drawn while the window was small
// comes back whole once it is large again, its last column and last row
// included.
TEST_F(InstallTerminal, ResizeDuringAPauseRedrawsAtTheNewSize) {
  dir_.Write("a/install.ctl", e2e::Dos(kResizeCtl));
  dir_.Write("c/.keep", "");
  Start(Drives());
  ASSERT_TRUE(WaitFor("\u25baPauses")) << Capture();
  Keys({"Enter", "F1"});
  ASSERT_TRUE(WaitFor("Before the resize")) << Capture();
  Tmux({"resize-window", "-t", session_, "-x", "60", "-y", "20"});
  // The wide screen comes during the small window's pause; that its bottom
  // row is cut off shows the window really is small.
  ASSERT_TRUE(WaitFor("Wide screen, top left")) << Capture();
  ASSERT_EQ(Capture().find("Bottom row"), std::string::npos) << Capture();
  Tmux({"resize-window", "-t", session_, "-x", "100", "-y", "30"});
  ASSERT_TRUE(WaitForAll({"right end of row 20 >", "Bottom row"})) << Capture();
  // Where it was drawn: the 80x25 screen at the top left of the window.
  std::istringstream pane(Capture());
  std::vector<std::string> rows;
  for (std::string row; std::getline(pane, row);) rows.push_back(row);
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0], "Wide screen, top left");
  EXPECT_EQ(rows[20], std::string(59, ' ') + "right end of row 20 >");
  EXPECT_EQ(rows[24], "Bottom row");

  ASSERT_TRUE(WaitFor("\u2022Pauses")) << Capture();
  Keys({"Down", "Enter", "F1"});
  EXPECT_EQ(WaitForExit(), "0") << e2e::ReadFile(dir_.path() + "/err");
}

// A screen that uses its last row, in a terminal one row short (tmux does
// not grow when asked): the lowest blank row is left out and the rows below
// it move up one, so the prompt on the bottom row is on the terminal's last
// line, and so is the cursor.
TEST_F(InstallTerminal, AShortTerminalLeavesOutABlankRow) {
  dir_.Write("a/install.ctl", e2e::Dos(kShortCtl));
  dir_.Write("c/.keep", "");
  Start(Drives(), "", 80, 24);
  ASSERT_TRUE(WaitFor("\u25baShow")) << Capture();
  Keys({"Enter", "F1"});
  ASSERT_TRUE(WaitForAll({"Top row", "Directory: C:\\X"})) << Capture();
  std::istringstream pane(Capture());
  std::vector<std::string> rows;
  for (std::string row; std::getline(pane, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], "Top row");
  EXPECT_EQ(rows[20], "Row 20");
  EXPECT_EQ(rows[22], "Row 22");
  EXPECT_EQ(rows[23], "Directory: C:\\X");
  std::string cursor =
      Tmux({"display-message", "-p", "-t", session_, "#{cursor_y}"}).out;
  EXPECT_EQ(cursor, "23\n");  // the prompt's row 24, shown one row higher
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Chosen C:\\X")) << Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("\u2022Show")) << Capture();
  Keys({"Down", "Enter", "F1"});
  EXPECT_EQ(WaitForExit(), "0") << e2e::ReadFile(dir_.path() + "/err");
}

TEST_F(InstallTerminal, UnusableTerminalsAreRefusedBeforeDrawing) {
  dir_.Write("a/install.ctl", e2e::Dos(kTerminalCtl));
  dir_.Write("c/.keep", "");
  const struct {
    const char* env;
    int width, height;
    const char* message;
  } cases[] = {
      {"", 70, 20,
       "ctlinstall: the terminal is 70x20 (columns x rows); resize it to at "
       "least 80x24\n"},
      {"", 80, 23,
       "ctlinstall: the terminal is 80x23 (columns x rows); resize it to at "
       "least 80x24\n"},
      {"", 79, 24,
       "ctlinstall: the terminal is 79x24 (columns x rows); resize it to at "
       "least 80x24\n"},
      {"TERM=dumb", 80, 25,
       "ctlinstall: the terminal type 'dumb' (TERM) cannot move the cursor; "
       "use a full-screen terminal\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    Start(Drives(), c.env, c.width, c.height);
    EXPECT_EQ(WaitForExit(), "2");
    EXPECT_EQ(e2e::ReadFile(dir_.path() + "/err"), c.message);
    EXPECT_EQ(Capture().find("Terminal test menu"), std::string::npos);
    ExpectTerminalRestored();
  }
}

// The terminal after a run that recorded changes, without the line that
// says where the record is (the last thing printed), which must be there.
std::string BeforeRecordLine(const std::string& screen) {
  size_t at = screen.find("ctlinstall: this installation is recorded in ");
  EXPECT_NE(at, std::string::npos) << screen;
  EXPECT_NE(screen.find("--uninstall", at), std::string::npos) << screen;
  return screen.substr(0, at == std::string::npos ? screen.size() : at);
}

// Each screen drawn before a pause is on the terminal while the pause lasts:
// FINDDIR's missing-directory screen over its prompt, the win.ini progress
// screen, the screen before SLEEP. The normal end then leaves the terminal
// clear.
TEST_F(InstallTerminal, PausesShowTheirScreens) {
  pause_product::Lay(dir_);
  Start("--drive A:=" + dir_.path() + "/a@DISK1 --drive C:=" + dir_.path() +
        "/c");
  ASSERT_TRUE(WaitFor("\u25baPauses")) << Capture();
  Keys({"Enter", "F1"});
  ASSERT_TRUE(WaitFor("Directory: C:\\NOWHERE")) << Capture();
  Keys({"Enter"});
  EXPECT_TRUE(WaitForAll({"No such directory", "Directory: C:\\NOWHERE"}))
      << Capture();
  ASSERT_TRUE(WaitUntilGone("No such directory")) << Capture();
  Keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace",
        "W", "I", "N", "Enter"});
  ASSERT_TRUE(WaitFor("Found C:\\WIN")) << Capture();
  Keys({"Enter"});
  EXPECT_TRUE(WaitFor("Updating win.ini")) << Capture();
  EXPECT_TRUE(WaitFor("Resting a moment")) << Capture();
  ASSERT_TRUE(WaitFor("\u2022Pauses")) << Capture();
  Keys({"End", "Enter", "F1"});
  EXPECT_EQ(WaitForExit(), "0") << e2e::ReadFile(dir_.path() + "/err");
  std::string after = BeforeRecordLine(Capture());
  EXPECT_EQ(after.find_first_not_of(" \n"), std::string::npos) << after;
  ExpectTerminalRestored();
}

// A fatal end restores the terminal and then prints the screen's non-blank
// rows, so the error stays readable after the exit.
TEST_F(InstallTerminal, FatalEndsLeaveTheirScreenReadable) {
  pause_product::Lay(dir_);
  const std::string drives =
      "--drive A:=" + dir_.path() + "/a@DISK1 --drive C:=" + dir_.path() + "/c";
  struct Step {
    std::string shown;              // waited for
    std::vector<std::string> keys;  // then typed
  };
  const struct {
    const char* what;
    std::string args;
    std::vector<Step> steps;
    const char* exit_code;
    const char* left;  // what the terminal shows after the exit
    bool recorded;     // and then where the record of its changes is
  } cases[] = {
      {"copy that cannot write",
       drives,
       {{"\u25baPauses", {"Down"}},
        {"\u25baFailing copy", {"Enter", "F1"}},
        {"Insert the disk", {"Enter"}}},
       "10",
       "  Copying X.TXT\n  Cannot write a file.\n  Setup ends.\n",
       true},
      {"old system",
       drives + " --os-version 2.0",
       {{"Press any key.", {"Enter"}}},
       "1",
       "  Needs a newer system.\n  Press any key.\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.args);
    for (const Step& step : c.steps) {
      ASSERT_TRUE(WaitFor(step.shown)) << Capture();
      Keys(step.keys);
    }
    EXPECT_EQ(WaitForExit(), c.exit_code)
        << e2e::ReadFile(dir_.path() + "/err");
    std::string after = c.recorded ? BeforeRecordLine(Capture()) : Capture();
    EXPECT_EQ(after.substr(0, after.find_last_not_of(" \n") + 1) + "\n",
              c.left);
    EXPECT_EQ(e2e::ReadFile(dir_.path() + "/err"), "");
    ExpectTerminalRestored();
  }
}

// Keys recorded in the terminal replay headless to the same installation:
// the same files on C:, byte for byte. The run happens in an 80x24 terminal,
// which the sample serves to its end.
TEST_F(InstallTerminal, RecordedKeysReplayTheSameInstallation) {
  std::string keys = dir_.path() + "/recorded.keys";
  auto sample_args = [&](const std::string& c) {
    return "--drive A:=" + sample::DriveA() + " --drive C:=" + c +
           " --profile " + dir_.path() +
           "/profile.db --env PATH=C:\\\\DOS --no-pause C:\\\\WINDOWS";
  };
  auto system_files = [](e2e::TempDir& dir) {
    dir.Write("c/WINDOWS/WIN.INI", "[windows]\r\nload=\r\n");
    dir.Write("c/CONFIG.SYS", "FILES=10\r\n");
    dir.Write("c/AUTOEXEC.BAT", "@ECHO OFF\r\n");
  };
  system_files(dir_);
  // In the usual default size of a terminal, one row short of the screen.
  Start("--record-keys " + keys + " " + sample_args(dir_.path() + "/c"),
        "DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=", 80, 24);
  // The sample's own keys, one at a time as a person types them: every
  // package, a destination changed by hand, the disks, the system files.
  const std::vector<std::string> typed = {
      "Enter", "Enter",  "Down",  "Enter", "Down",  "Enter", "Down",
      "Enter", "Down",   "Enter", "F1",    "Down",  "Down",  "Enter",
      "F1",    "BSpace", "X",     "Enter", "Enter", "Enter", "Enter",
      "Enter", "u",      "Enter", "Enter", "Enter", "Down",  "Enter",
      "F1",    "Down",   "Enter", "F1",    "Enter", "Enter", "F1"};
  ASSERT_TRUE(WaitFor("Sample")) << Capture();
  for (const std::string& key : typed) {
    Keys({key});
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  ASSERT_EQ(WaitForExit(), "0") << e2e::ReadFile(dir_.path() + "/err")
                                << e2e::ReadFile(keys) << Capture();
  std::string recorded = e2e::ReadFile(keys);
  EXPECT_NE(recorded.find("\"X\" ENTER"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("  # "), std::string::npos) << recorded;

  e2e::TempDir replay;
  system_files(replay);
  std::vector<std::string> args = {"--drive",    "A:=" + sample::DriveA(),
                                   "--drive",    "C:=" + replay.path() + "/c",
                                   "--profile",  replay.path() + "/profile.db",
                                   "--env",      "PATH=C:\\DOS",
                                   "C:\\WINDOWS"};
  e2e::Run run =
      e2e::RunInstall(replay, recorded, args,
                      {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto installed = sample::Tree(dir_.path() + "/c");
  auto replayed = sample::Tree(replay.path() + "/c");
  ASSERT_EQ(installed.size(), replayed.size());
  EXPECT_TRUE(installed.count("SAMPLX/SAMPLE.EXE"));
  for (const auto& [name, entry] : installed) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(replayed.count(name));
    EXPECT_EQ(replayed[name].content, entry.content);
  }
}

}  // namespace
