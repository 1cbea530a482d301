// SPDX-License-Identifier: GPL-3.0-or-later
// Termination queues between processes, and programs started and waited for.
#include "host/session/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace host::session {
namespace {

// Exercises termination queues and started programs with real processes, lock files and scripts.
// The fixture gives a test a fresh scratch directory as XDG_RUNTIME_DIR, so its lock files stay
// apart from those of a real session. Queue tests fork a second process as the rival holder;
// program tests go through StartSession and then WaitForEnd. The saved variables come back when
// the fixture is destroyed, after TearDown has removed the directory.
constexpr char kQueue[] = "\\queues\\ktinstal";

// Sets or unsets a variable for the life of the object.
class ScopedEnv {
 public:
  // Only records the current value; the tests change the variable themselves and the destructor
  // undoes it. The name is kept as a pointer, so it must outlive the object.
  explicit ScopedEnv(const char* name) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Tells an unset variable from an empty one: the former has to vanish again, not come back as
  // "".
  bool had_;
  std::string old_;
};

// A scratch directory that is also this test's XDG_RUNTIME_DIR.
class SessionTest : public ::testing::Test {
 protected:
  // As members, both are saved before SetUp runs and restored after TearDown, so a test may change
  // either variable without cleaning up.
  ScopedEnv runtime_{"XDG_RUNTIME_DIR"};
  ScopedEnv tmpdir_{"TMPDIR"};

  void SetUp() override {
    std::string pattern =
        std::filesystem::temp_directory_path() / "ctl-session-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, not a literal.
    dir_ = mkdtemp(pattern.data());
    ASSERT_FALSE(dir_.empty());
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& text,
                    mode_t mode) {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes the file at the end of this statement. A script still open for
    // writing could not be executed (ETXTBSY).
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

// Creates the queue in a separate process: true when it could.
bool CreateInOtherProcess(const std::string& name) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string err;
    // _exit keeps the forked copy from running the test program's exit handlers. It also comes
    // before the temporary queue is destroyed, so the kernel releases the lock when the process
    // ends.
    _exit(TerminationQueue::Create(name, &err) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SessionTest, QueueIsExclusiveAcrossProcessesUntilClosed) {
  std::string err;
  auto queue = TerminationQueue::Create(kQueue, &err);
  ASSERT_TRUE(queue) << err;
  EXPECT_EQ(dir_ + "/ctlinstall-queues/ktinstal.lock", queue->lock_path());
  EXPECT_FALSE(CreateInOtherProcess(kQueue));
  EXPECT_FALSE(CreateInOtherProcess("\\QUEUES\\KTINSTAL"))
      << "names ignore letter case";
  // flock locks belong to the open file description. Create opens the file anew, so its second
  // lock conflicts with the first even within one process.
  EXPECT_FALSE(TerminationQueue::Create(kQueue, &err))
      << "not even twice in one process";
  EXPECT_NE(std::string::npos, err.find("exists")) << err;
  EXPECT_TRUE(CreateInOtherProcess("\\queues\\other"));
  // The forked children inherited copies of this descriptor, but they have been waited for, so
  // closing it here really releases the lock.
  queue.reset();
  EXPECT_TRUE(CreateInOtherProcess(kQueue));
}

// A space is 0x20 and becomes %20. A '/' counts as a backslash (0x5C), so a\b and a/b share one
// lock. The name ".." becomes "...lock", an ordinary file rather than the parent directory.
TEST_F(SessionTest, QueueNames) {
  struct Case {
    const char* name;
    const char* lock_file;  // nullptr: refused
  } cases[] = {
      {"\\queues\\ktinstal", "ktinstal.lock"},
      {"/Queues/KTInstal", "ktinstal.lock"},
      {"\\queues\\a b", "a%20b.lock"},
      {"\\queues\\a\\b", "a%5Cb.lock"},
      {"\\queues\\a/b", "a%5Cb.lock"},
      {"\\queues\\..", "...lock"},
      {"\\queues\\", nullptr},
      {"ktinstal", nullptr},
      {"\\pipes\\ktinstal", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    std::string path = QueueLockPath(c.name, &err);
    if (c.lock_file)
      EXPECT_EQ(dir_ + "/ctlinstall-queues/" + c.lock_file, path) << err;
    else
      EXPECT_EQ("", path);
  }
  std::string err;
  // The prefix has 8 characters: 8 + 120 = 128 is one too many, 8 + 119 = 127 just fits.
  EXPECT_EQ("", QueueLockPath("\\queues\\" + std::string(120, 'q'), &err))
      << "128 characters";
  EXPECT_NE("", QueueLockPath("\\queues\\" + std::string(119, 'q'), &err))
      << err;
}

TEST_F(SessionTest, QueueDirectoryWithoutRuntimeDirIsPerUserAndPrivate) {
  setenv("TMPDIR", dir_.c_str(), 1);
  std::string err;
  std::string user_dir =
      dir_ + "/ctlinstall-queues-" + std::to_string(geteuid());
  // Unset, relative, or naming a directory that is not there.
  for (const char* runtime : {"", "run/user", "/nonexistent/run/user/1000"}) {
    SCOPED_TRACE(runtime);
    // The empty string stands for the unset case.
    if (*runtime)
      setenv("XDG_RUNTIME_DIR", runtime, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(user_dir + "/ktinstal.lock", QueueLockPath(kQueue, &err)) << err;
  }
  struct stat st;
  ASSERT_EQ(0, stat(user_dir.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);

  // A directory others may write to could hold someone else's lock.
  chmod(user_dir.c_str(), 0777);
  // The directory is left from the loop above, so mkdir reports EEXIST and does not reset the
  // mode; the check then meets 0777.
  EXPECT_FALSE(TerminationQueue::Create(kQueue, &err));
  EXPECT_NE(std::string::npos, err.find("not a private directory")) << err;
}

TEST_F(SessionTest, StartsProgramWithWordsOfParameterTextAndWaits) {
  std::string script =
      Write("record.sh",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$0\" \"$#\" \"$@\" \"$CTL_SESSION_VALUE\" "
            "> \"$(dirname \"$0\")/args\"\n"
            "exit 3\n",
            0755);
  // Replaces the program's whole environment instead of adding to it. StartData holds only a
  // pointer, so the vector must live until StartSession returns.
  std::vector<std::string> environment = {"CTL_SESSION_VALUE=given"};
  StartData data;
  data.pgm_name = script;
  // Splits into three words; the run of blanks in the middle and those at the end yield no empty
  // arguments.
  data.pgm_inputs = "-gSample Office  \t-eC:\\APP\\X.EXE  ";
  data.environment = &environment;
  pid_t pid = 0;
  std::string err;
  ASSERT_EQ(0, StartSession(data, &pid, &err)) << err;
  int result = -1;
  ASSERT_TRUE(WaitForEnd(pid, &result, &err)) << err;
  EXPECT_EQ(3, result);
  EXPECT_EQ(script + "\n3\n-gSample\nOffice\n-eC:\\APP\\X.EXE\ngiven\n",
            Read(dir_ + "/args"));
  // The first wait collected the process, so waitpid now finds no such child.
  EXPECT_FALSE(WaitForEnd(pid, &result, &err)) << "already waited for";
}

TEST_F(SessionTest, EndBySignalIsReportedAbove128) {
  // $$ is the shell's own process id, so the started program itself dies of the signal: 128 + 15 =
  // 143.
  std::string script = Write("selfkill.sh", "#!/bin/sh\nkill -TERM $$\n", 0755);
  StartData data;
  data.pgm_name = script;
  pid_t pid = 0;
  std::string err;
  ASSERT_EQ(0, StartSession(data, &pid, &err)) << err;
  int result = -1;
  ASSERT_TRUE(WaitForEnd(pid, &result, &err)) << err;
  EXPECT_EQ(128 + SIGTERM, result);
  // A signal the starter ignores (the installer ignores the file-size
  // limit's) has its usual effect in the program it starts.
  data.pgm_name = Write("xfsz.sh", "#!/bin/sh\nkill -XFSZ $$\n", 0755);
  ::signal(SIGXFSZ, SIG_IGN);
  // An ignored signal stays ignored across exec. Without the reset in StartSession's child, the
  // script would survive its own kill and exit normally.
  ASSERT_EQ(0, StartSession(data, &pid, &err)) << err;
  ::signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(WaitForEnd(pid, &result, &err)) << err;
  EXPECT_EQ(128 + SIGXFSZ, result);
}

TEST_F(SessionTest, ProgramThatCannotStartLeavesNothingRunning) {
  struct Case {
    const char* name;
    // Write receives this as a std::string, which ends at the first zero byte.
    const char* content;  // nullptr: no such file
    mode_t mode;
    int error;
  } cases[] = {
      {"missing", nullptr, 0, ENOENT},
      {"not-executable.sh", "#!/bin/sh\nexit 0\n", 0644, EACCES},
      {"dos-program.exe", "MZ\x90\x00 not a host program", 0755, ENOEXEC},
      {"directory", "", 0, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "/" + c.name;
    if (std::string(c.name) == "directory")
      mkdir(path.c_str(), 0755);
    else if (c.content)
      Write(c.name, c.content, c.mode);
    StartData data;
    data.pgm_name = path;
    pid_t pid = 0;
    std::string err;
    EXPECT_EQ(c.error, StartSession(data, &pid, &err));
    EXPECT_NE(std::string::npos, err.find(path)) << err;
    // With WNOHANG, waitpid would return 0 for a child still running and a process id for one not
    // yet collected. Only -1 with ECHILD proves that there is none.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "no child left over";
    EXPECT_EQ(ECHILD, errno);
  }
}

// True when pid has ended but was not yet collected by whoever inherited it.
bool Ended(pid_t pid) {
  // The line reads like "42 (sleep) Z ...". The name may itself contain ')' or spaces, so the last
  // ')' is the anchor and the state letter follows two places on.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() &&
         line[paren + 2] == 'Z';
}

// A program started as a child does not outlive its starter.
TEST_F(SessionTest, RelatedProgramEndsWithItsStarter) {
  // The program is a grandchild of the test, which learns its process id only through this pipe.
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  pid_t starter = fork();
  if (starter == 0) {
    StartData data;
    data.pgm_name = "/bin/sleep";
    data.pgm_inputs = "30";
    pid_t pid = 0;
    std::string err;
    if (StartSession(data, &pid, &err) != 0) _exit(1);
    (void)!write(pipe_fds[1], &pid, sizeof pid);
    // StartSession returns after the exec, so the death signal that related = 1 asks for is
    // already armed when the starter exits here.
    _exit(0);  // without waiting
  }
  // With this end left open, the read below would block forever if the starter failed before
  // writing.
  close(pipe_fds[1]);
  pid_t child = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof child),
            read(pipe_fds[0], &child, sizeof child));
  close(pipe_fds[0]);
  waitpid(starter, nullptr, 0);
  bool gone = false;
  // Waits about two seconds at most (200 times 10 ms), well short of the 30 the program sleeps, so
  // its normal end cannot pass for the signal.
  for (int i = 0; i < 200 && !gone; ++i) {
    // Signal 0 only probes, and it still succeeds for an ended process that nobody has collected;
    // Ended covers that case.
    gone = kill(child, 0) != 0 || Ended(child);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!gone) kill(child, SIGKILL);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace host::session
