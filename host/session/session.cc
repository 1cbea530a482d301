// SPDX-License-Identifier: GPL-3.0-or-later
// Termination queues as per-user lock files, and programs started with
// fork/exec and waited for.
#include "host/session/session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/text/ascii.h"

extern char** environ;

namespace host::session {
namespace {

constexpr char kQueuePrefix[] = "\\QUEUES\\";
constexpr size_t kMaxQueueName = 127;  // longest queue name, prefix included

std::string Errno(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

// Makes dir (mode 0700) unless it exists, and accepts it only as a real
// directory of this user that no one else may write to.
bool PrivateDirectory(const std::string& dir, std::string* err) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *err = Errno(dir, errno);
    return false;
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    *err = Errno(dir, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0) {
    *err = dir + ": not a private directory of this user";
    return false;
  }
  return true;
}

// The directory that holds the queues of this user ("" with *err).
std::string QueueDirectory(std::string* err) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  struct stat st;
  // A runtime directory that is gone (a session that ended) is as good as
  // none.
  if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    dir = std::string(runtime) + "/ctlinstall-queues";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") +
          "/ctlinstall-queues-" + std::to_string(::geteuid());
  }
  return PrivateDirectory(dir, err) ? dir : std::string();
}

// The lock file's name for what follows "\QUEUES\": letters lower case
// (queue names ignore case), anything but letters, digits, '.', '_' and '-'
// as %XX, so that distinct names never share a file.
std::string LockFileName(const std::string& rest) {
  std::string out;
  for (unsigned char c : host::text::AsciiLower(rest)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c == '/' ? '\\' : c);
      out += hex;
    }
  }
  return out + ".lock";
}

}  // namespace

std::string QueueLockPath(const std::string& name, std::string* err) {
  const size_t prefix = sizeof kQueuePrefix - 1;
  bool is_queue = name.size() > prefix && name.size() <= kMaxQueueName;
  for (size_t i = 0; is_queue && i < prefix; ++i) {
    char c = name[i] == '/' ? '\\' : name[i];
    is_queue = text::AsciiUpper(c) == kQueuePrefix[i];
  }
  if (!is_queue) {
    *err = "'" + name +
           "' is no queue name (\\QUEUES\\NAME, at most 127 characters)";
    return std::string();
  }
  std::string dir = QueueDirectory(err);
  if (dir.empty()) return std::string();
  return dir + "/" + LockFileName(name.substr(prefix));
}

std::unique_ptr<TerminationQueue> TerminationQueue::Create(
    const std::string& name, std::string* err) {
  std::string path = QueueLockPath(name, err);
  if (path.empty()) return nullptr;
  int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *err = Errno(path, errno);
    return nullptr;
  }
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    int code = errno;
    ::close(fd);
    *err = code == EWOULDBLOCK
               ? "queue " + name + " exists (held by another program)"
               : Errno(path, code);
    return nullptr;
  }
  return std::unique_ptr<TerminationQueue>(
      new TerminationQueue(name, path, fd));
}

TerminationQueue::~TerminationQueue() { ::close(fd_); }

std::vector<std::string> SplitParameters(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

int StartSession(const StartData& data, pid_t* pid, std::string* err) {
  if (data.pgm_name.empty()) {
    *err = "no program named";
    return EINVAL;
  }
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> words = SplitParameters(data.pgm_inputs);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(data.pgm_name.c_str()));
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (data.environment) {
    for (const std::string& e : *data.environment)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  // The child reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int code = errno;
    *err = Errno("pipe", code);
    return code;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    *err = Errno("fork", code);
    return code;
  }
  if (child == 0) {
    ::close(report[0]);
    if (data.related == 1) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);  // the starter is already gone
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The starter may have let writes past the file-size limit fail
    // (host::system::FailWritesPastTheSizeLimit); the program starts with
    // the usual disposition.
    ::signal(SIGXFSZ, SIG_DFL);
    ::execve(argv[0], argv.data(), env);
    int code = errno;
    while (::write(report[1], &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  int code = 0;
  ssize_t n;
  while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) {
    int ignored;
    std::string unused;
    WaitForEnd(child, &ignored, &unused);
    *err = Errno(data.pgm_name, code);
    return code ? code : ENOEXEC;
  }
  *pid = child;
  return 0;
}

bool WaitForEnd(pid_t pid, int* result, std::string* err) {
  int status = 0;
  pid_t rc;
  while ((rc = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (rc < 0) {
    *err = Errno("wait for " + std::to_string(pid), errno);
    return false;
  }
  *result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace host::session
