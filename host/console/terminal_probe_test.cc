// SPDX-License-Identifier: GPL-3.0-or-later
// Runs terminal_probe inside tmux and checks the keys and glyphs that came
// through the terminal backend, the repaint after a resize, and that the
// terminal is given back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Screen = std::vector<std::string>;

// Runs argv with standard input from /dev/null; returns the wait status and
// the program's standard output (and standard error when asked). The output
// goes through a file, not a pipe: a tmux server started by the command
// keeps the descriptor open for as long as it lives.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr,
               bool with_stderr = false) {
  char path[] = "/tmp/terminal_probe_test_out.XXXXXX";
  int out_fd = mkstemp(path);
  if (out_fd < 0) return -1;
  unlink(path);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    if (with_stderr) dup2(out_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  std::string text;
  char buffer[4096];
  ssize_t got;
  lseek(out_fd, 0, SEEK_SET);
  while ((got = read(out_fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, got);
  close(out_fd);
  if (out != nullptr) *out = text;
  return status;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool OnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
      return true;
  return false;
}

std::string Repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The parameters of the colour sequences right before text in a line
// captured with escapes, in order and blank-separated ("30 47").
std::string ColoursBefore(const std::string& line, const std::string& text) {
  size_t end = line.find(text);
  if (end == std::string::npos) return "(text not found)";
  std::vector<std::string> sequences;
  while (end > 0 && line[end - 1] == 'm') {
    size_t start = line.rfind("\033[", end - 1);
    if (start == std::string::npos) break;
    sequences.insert(sequences.begin(),
                     line.substr(start + 2, end - 1 - start - 2));
    end = start;
  }
  std::string out;
  for (const std::string& sequence : sequences) {
    for (char c : sequence) out += c == ';' ? ' ' : c;
    out += ' ';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

const std::string kTop = "\u250c" + Repeat("\u2500", 78) + "\u2510";
const std::string kBottom = "\u2514" + Repeat("\u2500", 78) + "\u2518";

class TerminalProbe : public testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    const char* bin = getenv("CTL_BIN");
    ASSERT_NE(bin, nullptr) << "CTL_BIN is not set";
    probe_ = std::string(bin) + "/terminal_probe";
    char pattern[] = "/tmp/terminal_probe_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A server of our own, whatever tmux the user runs.
    setenv("TMUX_TMPDIR", dir_.c_str(), 1);
    unsetenv("TMUX");
    socket_ = "probe" + std::to_string(getpid());
  }

  void TearDown() override {
    if (dir_.empty()) return;
    Tmux({"kill-server"});
    RunProgram({"rm", "-rf", dir_});
  }

  int Tmux(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-L", socket_});
    std::string ignored;
    return RunProgram(args, out != nullptr ? out : &ignored, out == nullptr);
  }

  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  // Starts the probe in a detached window of the given size, without any
  // locale setting of ours. Afterwards "rc" holds its exit status, "err" its
  // standard error and "stty" the terminal modes it left behind; then `tail`
  // runs in the window.
  void Start(int width, int height, const std::string& env = "",
             const std::string& tail = "") {
    for (const char* name : {"rc", "pid", "err", "stty"})
      unlink(File(name).c_str());
    std::ofstream(File("run.sh"))
        // The time limit ends the probe even when this test dies first.
        << "timeout --foreground 60 sh -c 'echo $$ > pid; exec \"$@\"' probe"
           " env -u LANG -u LC_ALL"
           " -u LC_CTYPE "
        << env << " " << Quoted(probe_) << " 2> err\n"
        << "echo $? > rc.tmp\nstty -a > stty\nmv rc.tmp rc\n"
        << tail << "\n";
    // A window of an earlier start may still be closing; the new one must
    // not collide with its name.
    Tmux({"kill-session", "-t", "probe"});
    ASSERT_EQ(Tmux({"new-session", "-d", "-x", std::to_string(width), "-y",
                    std::to_string(height), "-c", dir_, "-s", "probe", "sh",
                    "run.sh"}),
              0);
  }

  Screen Capture(bool escapes = false) {
    std::string text;
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "probe"};
    if (escapes) args.push_back("-e");
    Tmux(args, &text);
    Screen lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // Polls the pane until ready(screen) holds; the last capture otherwise.
  bool WaitFor(const std::function<bool(const Screen&)>& ready, Screen* last) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      *last = Capture();
      if (ready(*last)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  bool WaitForLine(int row, const std::string& text, Screen* last) {
    return WaitFor(
        [&](const Screen& s) {
          return static_cast<int>(s.size()) > row &&
                 s[row].find(text) != std::string::npos;
        },
        last);
  }

  // The exit status the shell saw, once the probe has ended.
  std::string WaitForExit() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(File("rc").c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return "timeout";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string rc = ReadFile(File("rc"));
    while (!rc.empty() && rc.back() == '\n') rc.pop_back();
    return rc;
  }

  // The terminal is back in the modes of the shell: line editing and echo.
  void ExpectTerminalRestored() {
    std::string modes = " " + ReadFile(File("stty")) + " ";
    for (char& c : modes)
      if (c == '\n' || c == ';') c = ' ';
    EXPECT_NE(modes.find(" icanon "), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  }

  static std::string Dump(const Screen& screen) {
    std::string out;
    for (const std::string& line : screen) out += line + "\n";
    return out;
  }

  std::string probe_;
  std::string dir_;
  std::string socket_;
};

TEST_F(TerminalProbe, ShowsKeysGlyphsAndColoursAndRepaintsAfterResize) {
  Start(100, 30);
  Screen screen;
  // tmux may show a picture while its lower rows are still on their way, so
  // the wait is for the bottom line, which is drawn last.
  ASSERT_TRUE(WaitFor(
      [](const Screen& s) {
        return s.size() >= 25 &&
               s[1].find("terminal probe") != std::string::npos &&
               s[24] == kBottom;
      },
      &screen))
      << Dump(screen);
  EXPECT_EQ(screen[0], kTop);
  EXPECT_EQ(screen[2].substr(0, screen[2].find("  ")),
            "\u2502 \u263a\u2022\u25ba\u2591\u2592\u2588\u2554\u2550\u2557"
            "\u00e9\u00df");

  // Black on light grey, dark grey on light grey, bright white.
  Screen coloured = Capture(true);
  ASSERT_GE(coloured.size(), 4u);
  EXPECT_EQ(ColoursBefore(coloured[3], " marked "), "30 47") << coloured[3];
  EXPECT_EQ(ColoursBefore(coloured[3], " current "), "90 47") << coloured[3];
  EXPECT_EQ(ColoursBefore(coloured[3], " bright "), "97") << coloured[3];

  const struct {
    const char* tmux_key;
    const char* shown;
  } keys[] = {
      {"Up", "ch=E0 scan=48"},     {"Down", "ch=E0 scan=50"},
      {"Left", "ch=E0 scan=4B"},   {"Right", "ch=E0 scan=4D"},
      {"Home", "ch=E0 scan=47"},   {"End", "ch=E0 scan=4F"},
      {"PPage", "ch=E0 scan=49"},  {"NPage", "ch=E0 scan=51"},
      {"IC", "ch=E0 scan=52"},     {"DC", "ch=E0 scan=53"},
      {"F1", "ch=00 scan=3B"},     {"F9", "ch=00 scan=43"},
      {"Enter", "ch=0D scan=1C"},  {"BSpace", "ch=08 scan=0E"},
      {"Tab", "ch=09 scan=0F"},    {"a", "ch=61 scan=1E"},
      {"\u00e9", "ch=82 scan=00"},
  };
  const int count = sizeof keys / sizeof keys[0];
  std::vector<std::string> send = {"send-keys", "-t", "probe"};
  for (const auto& key : keys) send.push_back(key.tmux_key);
  ASSERT_EQ(Tmux(send), 0);
  ASSERT_TRUE(WaitForLine(23, "keys read: " + std::to_string(count), &screen))
      << Dump(screen);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(keys[i].tmux_key);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%3d %s", i + 1, keys[i].shown);
    const std::string line = "\u2502 " + std::string(expected);
    EXPECT_EQ(screen[5 + i].substr(0, line.size()), line);
  }

  // Shrinking cuts the picture; after growing again it must be whole.
  ASSERT_EQ(Tmux({"resize-window", "-t", "probe", "-x", "60", "-y", "20"}), 0);
  ASSERT_TRUE(WaitFor([](const Screen& s) { return s.size() == 20; }, &screen));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(Tmux({"resize-window", "-t", "probe", "-x", "100", "-y", "30"}), 0);
  EXPECT_TRUE(WaitFor(
      [](const Screen& s) {
        return s.size() == 30 && s[0] == kTop && s[24] == kBottom &&
               s[23].find("keys read: 17") != std::string::npos;
      },
      &screen))
      << Dump(screen);

  ASSERT_EQ(Tmux({"send-keys", "-t", "probe", "x"}), 0);
  EXPECT_TRUE(WaitForLine(22, " 18 ch=78 scan=2D", &screen)) << Dump(screen);

  ASSERT_EQ(Tmux({"send-keys", "-t", "probe", "F10"}), 0);
  EXPECT_EQ(WaitForExit(), "0") << ReadFile(File("err"));
  ExpectTerminalRestored();
}

// Without colours (NO_COLOR, or a terminal that has none) the attributes
// are reverse video, underline and bold, so that marked, current and plain
// text still differ; an empty NO_COLOR leaves the colours on.
TEST_F(TerminalProbe, WithoutColoursAttributesStayDistinct) {
  const struct {
    const char* env;
    const char *marked, *current, *bright;
  } cases[] = {
      {"NO_COLOR=1", "7", "4 7", "1"},
      {"TERM=vt100", "7", "4 7", "1"},
      {"NO_COLOR=", "30 47", "90 47", "97"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    Start(100, 30, c.env);
    Screen screen;
    ASSERT_TRUE(WaitForLine(24, kBottom, &screen)) << Dump(screen);
    Screen shown = Capture(true);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(ColoursBefore(shown[3], " normal "), "") << shown[3];
    EXPECT_EQ(ColoursBefore(shown[3], " marked "), c.marked) << shown[3];
    EXPECT_EQ(ColoursBefore(shown[3], " current "), c.current) << shown[3];
    EXPECT_EQ(ColoursBefore(shown[3], " bright "), c.bright) << shown[3];
    ASSERT_EQ(Tmux({"send-keys", "-t", "probe", "F10"}), 0);
    EXPECT_EQ(WaitForExit(), "0") << ReadFile(File("err"));
  }
}

TEST_F(TerminalProbe, GivesTheTerminalToAProgramAndTakesItBack) {
  std::ofstream(File("child.sh"))
      << "stty -a > child_stty.tmp\nmv child_stty.tmp child_stty\n"
         "echo child ran\n";
  Start(100, 30, "SHELL=" + Quoted(File("child.sh")));
  chmod(File("child.sh").c_str(), 0755);
  Screen screen;
  ASSERT_TRUE(WaitForLine(1, "terminal probe", &screen)) << Dump(screen);
  ASSERT_EQ(Tmux({"send-keys", "-t", "probe", "F5"}), 0);
  // The child ran in the modes of the shell, and the whole screen came back
  // (the terminal clears the alternate screen on the way back in).
  EXPECT_TRUE(WaitFor(
      [&](const Screen& s) {
        return access(File("child_stty").c_str(), F_OK) == 0 &&
               s.size() == 30 && s[0] == kTop && s[24] == kBottom &&
               s[5].find("  1 ch=00 scan=3F") != std::string::npos;
      },
      &screen))
      << Dump(screen);
  std::string modes = ReadFile(File("child_stty"));
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;

  // Keypad mode is back too: arrows still arrive as grey keys.
  ASSERT_EQ(Tmux({"send-keys", "-t", "probe", "Up"}), 0);
  EXPECT_TRUE(WaitForLine(6, "  2 ch=E0 scan=48", &screen)) << Dump(screen);
  ASSERT_EQ(Tmux({"send-keys", "-t", "probe", "F10"}), 0);
  EXPECT_EQ(WaitForExit(), "0") << ReadFile(File("err"));
  ExpectTerminalRestored();
}

TEST_F(TerminalProbe, RefusesASmallTerminalBeforeDrawing) {
  Start(70, 20);
  EXPECT_EQ(WaitForExit(), "2");
  EXPECT_EQ(ReadFile(File("err")),
            "terminal_probe: the terminal is 70x20 (columns x rows); resize "
            "it to at least 80x24\n");
  Screen screen = Capture();
  EXPECT_EQ(Dump(screen).find("\u2500"), std::string::npos) << Dump(screen);
}

// The way out of a program without memory: no curses, no Finish, and still
// the shell's modes and screen, with what was written after it.
TEST_F(TerminalProbe, LeavesTheTerminalWithoutCurses) {
  Start(100, 30, "", "sleep 10");  // the pane stays to be read
  Screen screen;
  ASSERT_TRUE(WaitForLine(1, "terminal probe", &screen)) << Dump(screen);
  ASSERT_EQ(Tmux({"send-keys", "-t", "probe", "F7"}), 0);
  EXPECT_EQ(WaitForExit(), "3") << ReadFile(File("err"));
  ExpectTerminalRestored();
  screen = Capture();
  EXPECT_NE(Dump(screen).find("left without curses"), std::string::npos)
      << Dump(screen);
  EXPECT_EQ(Dump(screen).find("terminal probe"), std::string::npos)
      << Dump(screen);
}

TEST_F(TerminalProbe, RefusesTerminalsItCannotDrawOn) {
  // A terminfo entry that can clear the screen but not place the cursor.
  std::ofstream(File("nocup.src"))
      << "nocup|clears but cannot address the cursor,\n"
         "\tam, cols#80, lines#25, bel=^G, clear=\\E[H\\E[2J, cr=\\r,"
         " cud1=\\n, ind=\\n,\n";
  ASSERT_EQ(RunProgram({"tic", "-o", File("terminfo"), File("nocup.src")}), 0);
  const struct {
    std::string term;
    std::string message;
  } cases[] = {
      {"dumb",
       "the terminal type 'dumb' (TERM) cannot move the cursor; use a "
       "full-screen terminal"},
      {"nocup",
       "the terminal type 'nocup' (TERM) cannot move the cursor; use a "
       "full-screen terminal"},
      {"no-such-terminal",
       "cannot use the terminal type 'no-such-terminal' (TERM)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    Start(100, 30, "TERMINFO=" + File("terminfo") + " TERM=" + c.term);
    EXPECT_EQ(WaitForExit(), "2");
    EXPECT_EQ(ReadFile(File("err")), "terminal_probe: " + c.message + "\n");
    Screen screen = Capture();
    EXPECT_EQ(Dump(screen).find("terminal probe"), std::string::npos)
        << Dump(screen);
    ExpectTerminalRestored();
  }
}

TEST_F(TerminalProbe, GivesTheTerminalBackWhenKilled) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Start(100, 30);
    Screen screen;
    ASSERT_TRUE(WaitForLine(1, "terminal probe", &screen)) << Dump(screen);
    pid_t pid = std::atoi(ReadFile(File("pid")).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(WaitForExit(), std::to_string(128 + sig))
        << ReadFile(File("err"));
    ExpectTerminalRestored();
  }
}

TEST(TerminalProbeWithoutTerminal, IsRefused) {
  const char* bin = getenv("CTL_BIN");
  ASSERT_NE(bin, nullptr) << "CTL_BIN is not set";
  std::string out;
  int status = RunProgram({std::string(bin) + "/terminal_probe"}, &out, true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out,
            "terminal_probe: standard input and output must be a terminal\n");
}

// What the probe wrote to a pseudo terminal of `rows` rows that grows to 25
// when asked (if `grows`), up to its end after F10.
std::string RunInPty(int rows, bool grows) {
  const char* bin = getenv("CTL_BIN");
  if (bin == nullptr) return "CTL_BIN is not set";
  std::string probe = std::string(bin) + "/terminal_probe";
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    execl(probe.c_str(), probe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string request = "\033[8;25t";
  std::string out;
  bool grown = false, ended = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0) {
      char buffer[4096];
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the probe has ended
      out.append(buffer, static_cast<size_t>(got));
    }
    if (grows && !grown && out.find(request) != std::string::npos) {
      size.ws_row = 25;
      ioctl(master, TIOCSWINSZ, &size);
      grown = true;
    }
    if (!ended && out.find("keys read: 0") != std::string::npos) {
      ended = true;
      const char f10[] = "\033[21~";
      if (write(master, f10, sizeof f10 - 1) < 0) break;
    }
  }
  close(master);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return out;
}

// A terminal one row short is asked for the screen's 25 rows; one that grew
// is asked for its old height at the end, one that did not is left as it
// is, and one with the rows already is never asked.
TEST(TerminalProbeInAPty, AShortTerminalIsAskedToGrowAndShrunkBack) {
  const struct {
    int rows;
    bool grows;
    bool asked, shrunk;
  } cases[] = {
      {24, true, true, true},
      {24, false, true, false},
      {25, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.grows ? " grows" : ""));
    std::string out = RunInPty(c.rows, c.grows);
    ASSERT_NE(out.find("keys read: 0"), std::string::npos) << out;
    size_t asked = out.find("\033[8;25t");
    EXPECT_EQ(asked != std::string::npos, c.asked);
    size_t shrunk = out.find("\033[8;24t");
    EXPECT_EQ(shrunk != std::string::npos, c.shrunk);
    if (c.shrunk) {
      EXPECT_GT(shrunk, asked);
    }
  }
}

}  // namespace
