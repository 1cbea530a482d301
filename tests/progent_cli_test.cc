// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built progent and proglist: no display, a silent end, a foreign
// profile file, and the listing of what was installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/profile/profile.h"

namespace {

namespace hp = host::profile;

// What one run of a program left behind. The status is the raw value from waitpid, not an exit
// code: on Linux an exit code of 2 is stored as 512, so tests unpack it with WIFEXITED and
// WEXITSTATUS.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Reads in binary, so comparisons see the exact bytes. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a fresh directory that serves as HOME and holds the captured output, and runs
// the programs found under CTL_BIN. A fatal failure in SetUp keeps the test body from running.
class ProgentCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ctl_progent_cli_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* bin = std::getenv("CTL_BIN");
    ASSERT_NE(bin, nullptr);
    bin_ = bin;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs bin/program with args in an environment of exactly env (plus HOME
  // pointing into the test's directory).
  Outcome Exec(const std::string& program, std::vector<std::string> args,
               std::vector<std::string> env, int kill_after_ms = -1) {
    // Nothing is inherited from the test's own environment, so a DISPLAY set in the developer's
    // session cannot reach the program. Both vectors are copies, which lets them be extended here.
    env.push_back("HOME=" + dir_);
    args.insert(args.begin(), bin_ + "/" + program);
    std::string out = dir_ + "/out", err = dir_ + "/err";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1);
      dup2(e, 2);
      // These hold pointers into the strings of args and env, which must stay unchanged until
      // execve. Each array ends with a null pointer, as execve requires.
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      for (std::string& v : env) envp.push_back(v.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      // Reached only if execve fails. _exit ends the child without running the exit handlers or
      // flushing the stdio buffers it copied from the test process.
      _exit(127);
    }
    Outcome r;
    // The default of -1 waits for the program to end by itself. With 1500 the child gets 1.5
    // seconds and is then killed; if it ended sooner, its pid stays reserved until waitpid, so the
    // signal hits no other process.
    if (kill_after_ms >= 0) {
      // A window that waits for the user: its start-up is what counts.
      usleep(static_cast<useconds_t>(kill_after_ms) * 1000);
      kill(pid, SIGKILL);
    }
    // Output is read only after the child has been reaped, so the files hold everything it wrote
    // itself.
    waitpid(pid, &r.status, 0);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  std::string dir_, bin_;
};

TEST_F(ProgentCliTest, WithoutADisplayProgentSaysSoInOneLine) {
  // No display named, a display no server answers on, a platform Qt does not
  // know: one line, exit code 2, and no program list made.
  const struct {
    const char* env;
    const char* says;
  } cases[] = {
      {"QT_QPA_PLATFORM=", "no display"},
      {"DISPLAY=:97", "cannot open a window on the display DISPLAY=:97"},
      {"QT_QPA_PLATFORM=no-such-platform", "cannot open a window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    Outcome r =
        Exec("progent", {"-gMain Group", "-pClock", "-eC:\\APP\\CLOCK.EXE"},
             {c.env, "XDG_CONFIG_HOME=" + dir_ + "/config"});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Counting newlines pins the message to a single, finished line: a second line or a missing
    // line end both fail.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/config"));
  }
}

TEST_F(ProgentCliTest, ExecutableWithoutDirectoryEndsQuietlyAndAddsNothing) {
  std::string profile = dir_ + "/profile.db";
  Outcome r = Exec(
      "progent", {"--profile", profile, "-gMain Group", "-pClock", "-eAPP.EXE"},
      {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  EXPECT_EQ(r.out, "");

  // Nothing to add, so no store was made; reading it makes none either.
  Outcome list = Exec("proglist", {"--profile", profile}, {});
  EXPECT_EQ(WEXITSTATUS(list.status), 0) << list.err;
  EXPECT_NE(list.out.find("not made yet"), std::string::npos) << list.out;
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST_F(ProgentCliTest, ReadingCommandsMakeNoStore) {
  // The default place under XDG_CONFIG_HOME, and a relative XDG_CONFIG_HOME
  // that is ignored in favour of HOME, as in every program.
  for (const std::string& config : {dir_ + "/config", std::string("rel")}) {
    SCOPED_TRACE(config);
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config,
                                    "QT_QPA_PLATFORM=offscreen"};
    // The outcome is dropped on purpose: this loop only looks at what the runs leave on disk.
    Exec("proglist", {}, env);
    // progent's usage message stays up until someone answers it.
    Exec("progent", {"--help"}, env, 1500);
    // Both places are checked for each value, since the relative one falls back to .config under
    // HOME.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/config"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/.config"));
  }
  Outcome list = Exec("proglist", {}, {"XDG_CONFIG_HOME=rel"});
  EXPECT_NE(list.out.find(dir_ + "/.config/ctlinstall/profile.db"),
            std::string::npos)
      << list.out;
}

TEST_F(ProgentCliTest, AForeignProfileIsReportedByBothProgramsAndKept) {
  std::string profile = dir_ + "/notes.txt";
  std::ofstream(profile) << "not a program list\n";
  for (const char* program : {"progent", "proglist"}) {
    SCOPED_TRACE(program);
    Outcome r =
        Exec(program, {"--profile", profile, "-gG", "-pT", "-eC:\\A\\B.EXE"},
             {"QT_QPA_PLATFORM=offscreen"});
    // For proglist the first outcome is replaced by that of a run without the adding options, so
    // the checks below judge this one. The content check still covers both runs.
    if (std::string(program) == "proglist")
      r = Exec(program, {"--profile", profile}, {});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_NE(WEXITSTATUS(r.status), 0);
    EXPECT_NE(r.err.find(profile + ": not a program-list store"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadAll(profile), "not a program list\n");
  }
}

TEST_F(ProgentCliTest, ProglistShowsGroupsAndEntriesOfTheDefaultStore) {
  std::string config = dir_ + "/config";
  {
    // The profile functions run inside the test process here, so the variable has to be in its own
    // environment before WinInitialize; Exec's env reaches only children.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::string err;
    uint32_t hab = hp::WinInitialize("", &err);
    ASSERT_NE(hab, 0u) << err;
    hp::ProgramDetails d;
    d.title = "Clock";
    d.executable = "C:\\APP\\CLOCK.EXE";
    d.parameters = "-s";
    d.startup_directory = "C:\\APP";
    ASSERT_NE(
        hp::PrfAddProgram(hp::kUserProfile, d,
                          hp::PrfCreateGroup(hp::kUserProfile, "Tools", 0)),
        0u);
    // The session is ended before proglist reads the same store from another process.
    hp::WinTerminate(hab);
    unsetenv("XDG_CONFIG_HOME");
  }
  Outcome r = Exec("proglist", {}, {"XDG_CONFIG_HOME=" + config});
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  // The whole output is compared, so order, spacing and blank lines count too. Only Tools was
  // created above, yet the total is 2: Main Group is listed as well, without entries.
  EXPECT_EQ(r.out, "Program list " + config +
                       "/ctlinstall/profile.db: 2 groups\n"
                       "\n"
                       "Main Group\n"
                       "  (no entries)\n"
                       "\n"
                       "Tools\n"
                       "  Clock\n"
                       "    executable:        C:\\APP\\CLOCK.EXE\n"
                       "    parameters:        -s\n"
                       "    startup directory: C:\\APP\n");

  Outcome help = Exec("proglist", {"--help"}, {});
  EXPECT_EQ(WEXITSTATUS(help.status), 0);
  EXPECT_NE(help.out.find("--profile"), std::string::npos);
}

}  // namespace
