// SPDX-License-Identifier: GPL-3.0-or-later
// Running the built programs for end-to-end tests.
#include "tests/e2e.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs programs as child processes and gathers what they leave: exit status, output text and
// screen transcript. RunInstall prepares a key file and variables and calls RunProgram, which goes
// through Spawn, as StartProgram does. Output is caught in temporary files rather than pipes, so a
// child can write much without the parent having to drain it meanwhile. The transcript functions
// then take apart the text that RunInstall puts in Run::screens.
extern char** environ;

namespace e2e {

std::string Program(const std::string& name) {
  const char* bin = getenv("CTL_BIN");
  // The fallback is relative, so without CTL_BIN the result depends on the working directory.
  return std::string(bin ? bin : "bin") + "/" + name;
}

std::string Source(const std::string& relative) {
  const char* src = getenv("CTL_SOURCE");
  return std::string(src ? src : CTL_SOURCE_DIR) + "/" + relative;
}

TempDir::TempDir() {
  std::string pattern =
      std::filesystem::temp_directory_path() / "ctl-e2e-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy with its own terminating zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  path_ = mkdtemp(buffer.data());
}

TempDir::~TempDir() {
  // The iterator yields a directory before entering it, so chmod opens it up before the increment
  // has to read it.
  std::error_code ec;
  // Read-only files and directories must become writable to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
    ::chmod(it->path().c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative,
                           const std::string& content) {
  // `relative` must not begin with a slash: an absolute right-hand path would replace path_
  // instead of extending it.
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// The host environment with the given "NAME=value" entries in place of
// those of the same names.
std::vector<std::string> MergedEnvironment(
    const std::vector<std::string>& env) {
  // Duplicates within env are kept in order. RunInstall counts on this: the caller's entry stands
  // before its default, and getenv takes the first.
  std::vector<std::string> environment = env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The '=' stays in the name, so a given "PATH=x" does not displace "PATHEXT=y". A given
    // "DISPLAY=" leaves the variable set but empty.
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : env)
      if (given.compare(0, name.size(), name) == 0) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  return environment;
}

// Starts program with args and env, its standard input from /dev/null and
// its output to the descriptors given; the process id, or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err >= 0)
    posix_spawn_file_actions_adddup2(&actions, err, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv and envp point into these strings, so neither vector may change or go away before
  // posix_spawn returns.
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = MergedEnvironment(env);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  // No PATH search takes place, and failure comes back as a nonzero error number, with pid then
  // not to be used.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                       envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

// The caller owns the process and must wait for it; nothing here reaps it.
pid_t StartProgram(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  return Spawn(program, args, env, -1, -1);
}

Run RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env) {
  Run run;
  char out_name[] = "/tmp/ctl-out-XXXXXX";
  char err_name[] = "/tmp/ctl-err-XXXXXX";
  // Unique names keep runs on parallel threads apart.
  int out = mkstemp(out_name);
  int err = mkstemp(err_name);
  pid_t pid = Spawn(program, args, env, out, err);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) gives 137. If the start failed, exit_code stays -1.
    run.exit_code =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out);
  close(err);
  // Read by name for a fresh offset: the child shared the offset of `out`, which now stands after
  // its output.
  run.out = ReadFile(out_name);
  run.err = ReadFile(err_name);
  unlink(out_name);
  unlink(err_name);
  return run;
}

Run RunInstall(const TempDir& dir, const std::string& keys,
               const std::vector<std::string>& args,
               const std::vector<std::string>& env) {
  std::string keys_path = dir.path() + "/keys.txt";
  // Removing an old transcript keeps a run that writes none from returning the screens of an
  // earlier run in the same directory.
  std::string screens_path = dir.path() + "/screens.txt";
  std::ofstream(keys_path, std::ios::binary) << keys;
  ::unlink(screens_path.c_str());
  std::vector<std::string> all = {"--keys", keys_path, "--screens",
                                  screens_path, "--no-pause"};
  all.insert(all.end(), args.begin(), args.end());
  // The caller's variables come first, so they win over these defaults.
  std::vector<std::string> environment = env;
  environment.insert(environment.end(),
                     {"XDG_DATA_HOME=" + dir.path() + "/xdg-data",
                      "XDG_CONFIG_HOME=" + dir.path() + "/xdg-config",
                      "XDG_STATE_HOME=" + dir.path() + "/xdg-state",
                      "XDG_RUNTIME_DIR=" + dir.path()});
  Run run = RunProgram(Program("ctlinstall"), all, environment);
  run.screens = ReadFile(screens_path);
  return run;
}

std::vector<std::string> SplitScreens(const std::string& transcript) {
  std::vector<std::string> screens;
  std::istringstream in(transcript);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== screen ", 0) == 0) {
      screens.emplace_back();
      continue;
    }
    // The empty check drops text before the first header and keeps back() valid.
    if (line == "BEEP" || line.rfind("PAUSE ", 0) == 0 || screens.empty())
      continue;
    screens.back() += line + "\n";
  }
  return screens;
}

std::vector<PauseScreen> PauseScreens(const std::string& transcript) {
  std::vector<PauseScreen> pauses;
  std::istringstream in(transcript);
  std::string line;
  // "PAUSE 3", "=== screen 2", "ab" gives {3, "ab\n"}: the header turns next_is_pause into
  // in_pause. A further header without a PAUSE before it ends the collecting.
  bool in_pause = false;  // the lines read belong to a pause's screen
  bool next_is_pause = false;
  while (std::getline(in, line)) {
    if (line.rfind("PAUSE ", 0) == 0) {
      pauses.push_back({std::atoi(line.c_str() + 6), ""});
      next_is_pause = true;
      continue;
    }
    if (line.rfind("=== screen ", 0) == 0) {
      in_pause = next_is_pause;
      next_is_pause = false;
      continue;
    }
    if (in_pause && line != "BEEP") pauses.back().screen += line + "\n";
  }
  return pauses;
}

std::string Dos(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Input must have bare LF ends; an existing CR LF would become CR CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  // Stepping by one counts overlaps: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

}  // namespace e2e
