// SPDX-License-Identifier: GPL-3.0-or-later
// The process and its place on the host, on Linux.
#include "host/system/system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace host::system {

// Wraps Linux calls for paths, directories, links, the environment and process exit, reporting
// failures through return values. Base directories are resolved from a variable and a place below
// HOME, both read through EnvironmentValue. LinksBelow keeps its root open so that the kernel can
// look for links in one call, and falls back to LinkBelow's walk over the prefixes.
std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero; the byte held back leaves room for it.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = 0;
  std::string path = buffer;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

namespace {

struct BaseLayout {
  const char* variable;
  const char* below_home;
};

BaseLayout Layout(BaseDirectory which) {
  switch (which) {
    case BaseDirectory::kData:
      return {"XDG_DATA_HOME", "/.local/share"};
    case BaseDirectory::kConfig:
      return {"XDG_CONFIG_HOME", "/.config"};
    case BaseDirectory::kState:
      // Handled after the switch, so that the function returns a value on every path.
      break;
  }
  return {"XDG_STATE_HOME", "/.local/state"};
}

}  // namespace

std::string BaseDirectoryOrNone(BaseDirectory which) {
  BaseLayout layout = Layout(which);
  std::string own = EnvironmentValue(layout.variable);
  if (!own.empty() && own[0] == '/') return own;  // a relative one is ignored
  std::string home = EnvironmentValue("HOME");
  return home.empty() ? std::string() : home + layout.below_home;
}

std::string BaseDirectoryPath(BaseDirectory which) {
  std::string path = BaseDirectoryOrNone(which);
  // With neither variable usable, kData gives "./.local/share", relative to the current directory.
  return path.empty() ? std::string(".") + Layout(which).below_home : path;
}

Error MakeDirectories(const std::string& path, unsigned mode) {
  // A parent that exists may still refuse mkdir (EACCES, EROFS); only the
  // outcome counts.
  int last = 0;
  // For "/a/b" this makes "/a" and then "/a/b"; starting at 1 skips the root's own slash.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 &&
        errno != EEXIST)
      last = errno;
  }
  if (IsDirectory(path)) return Error::kNone;
  // EEXIST is not recorded, so a plain file at path leaves last at 0 and gives kNotADirectory.
  return last ? Error::FromSystem(last) : Error::kNotADirectory;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // Works on the text alone: "/a/../b" becomes "/b" even where /a is a link. A trailing slash
  // survives this step and is cut next.
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool IsMissing(const std::string& path) {
  struct stat st;
  // Other failures, such as a directory that may not be searched, do not count as missing. stat
  // follows links, so a dangling one does.
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Error RemoveEmptyDirectory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? Error::kNone : Error::FromSystem(errno);
}

bool LinkBelow(const std::string& root, const std::string& path) {
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
    return false;
  // Every prefix that ends before a '/' or at the end, past the root.
  for (size_t i = root.size() + 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    struct stat st;
    if (::lstat(path.substr(0, i).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return true;
  }
  return false;
}

// O_PATH needs no read permission on the root. If the open fails, fd_ stays negative and Below
// uses the walk instead.
LinksBelow::LinksBelow(const std::string& root)
    : root_(root),
      fd_(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

LinksBelow::~LinksBelow() {
  if (fd_ >= 0) ::close(fd_);
}

bool LinksBelow::Below(const std::string& path) const {
  if (fd_ < 0 || path.size() <= root_.size() + 1 ||
      path.compare(0, root_.size(), root_) != 0 || path[root_.size()] != '/')
    return LinkBelow(root_, path);
  // Without O_NOFOLLOW a link as the last component stops the lookup too.
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  // A link met on the way fails with ELOOP. A ".." that would leave the root fails with EXDEV,
  // which ends in the walk below.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string rel = path.substr(root_.size() + 1);
  const int fd = static_cast<int>(
      ::syscall(SYS_openat2, fd_, rel.c_str(), &how, sizeof how));
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  if (errno == ELOOP) return true;
  // The components before a missing or unreadable one were looked up, and
  // none of them was a link.
  if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return false;
  return LinkBelow(root_, path);  // an old kernel, a filter, anything else
}

Error HardLink(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? Error::kNone
                                               : Error::FromSystem(errno);
}

Error MakeTemporaryDirectory(std::string* path) {
  std::string base = EnvironmentValue("TMPDIR");
  if (base.empty() || base[0] != '/') base = "/tmp";
  std::string pattern = base + "/ctlinstall-XXXXXX";
  // The X's are replaced inside pattern; *path is set only on success.
  if (!::mkdtemp(pattern.data())) return Error::FromSystem(errno);
  *path = pattern;
  return Error::kNone;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

bool IsEmptyDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_empty(path, error) && !error;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // The file type matters because access with X_OK also succeeds for a directory that may be
  // searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string EnvironmentValue(const char* name) {
  const char* value = ::getenv(name);
  // Callers cannot tell an unset variable from an empty one.
  return value ? value : "";
}

void Exit(int code) { std::exit(code); }

void AtExit(void (*handler)()) { std::atexit(handler); }

// With the signal ignored, such a write fails with EFBIG instead of ending the process. Exec
// passes this on, so StartSession restores the default in its child.
void FailWritesPastTheSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

// Unlike Exit, runs no AtExit handlers and no static destructors.
void ExitNow(int code) { std::_Exit(code); }

}  // namespace host::system
