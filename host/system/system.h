// SPDX-License-Identifier: GPL-3.0-or-later
// The process and its place on the host: where its program file lies, the
// base directories of the XDG layout, directories made as needed, program
// files that can be run, the process id, the environment and whether
// standard error is a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "host/error.h"

namespace host::system {

/// The directory of the running program file ("." when unknown).
std::string ProgramDirectory();

/// The XDG base directories.
enum class BaseDirectory {
  kData,    ///< $XDG_DATA_HOME, else $HOME/.local/share.
  kConfig,  ///< $XDG_CONFIG_HOME, else $HOME/.config.
  kState,   ///< $XDG_STATE_HOME, else $HOME/.local/state.
};
/// The directory; "" when neither gives one. A relative XDG value is
/// ignored, as the XDG rules say, and so is an empty $HOME.
std::string BaseDirectoryOrNone(BaseDirectory which);
/// The same, with an unset or empty $HOME counting as ".".
std::string BaseDirectoryPath(BaseDirectory which);

/// Makes the host directory and every missing parent (mkdir -p), those it
/// makes with `mode` (less the umask). kNone when it exists as a directory
/// afterwards.
Error MakeDirectories(const std::string& path, unsigned mode = 0777);

/// path made absolute against the working directory, with "." and ".."
/// parts, doubled slashes and a trailing slash resolved in the text alone
/// (no links followed); path itself when the working directory is unknown.
std::string AbsolutePath(const std::string& path);
/// True when nothing exists at path (and not merely out of reach).
bool IsMissing(const std::string& path);

/// Removes an empty host directory; kNotEmpty when it holds entries.
Error RemoveEmptyDirectory(const std::string& path);

/// Makes a new private directory under $TMPDIR (else /tmp) and gives its
/// path; for work that must leave nothing behind.
Error MakeTemporaryDirectory(std::string* path);

/// Removes a host directory and everything below it; symbolic links are
/// removed, never followed.
void RemoveTree(const std::string& path);

/// True when path names a directory that holds no entries.
bool IsEmptyDirectory(const std::string& path);

/// True when path is a symbolic link (whatever it points to).
bool IsSymbolicLink(const std::string& path);

/// True when path names an existing host directory.
bool IsDirectory(const std::string& path);

/// True when a component of path after the directory root (path itself
/// included) is a symbolic link; path must begin with root. False when path
/// is root or does not begin with it.
bool LinkBelow(const std::string& root, const std::string& path);

/// LinkBelow for many paths below one root: the root is opened once, and
/// each path is then looked up below it in one call that stops at any
/// symbolic link (one component at a time where the kernel cannot).
class LinksBelow {
 public:
  explicit LinksBelow(const std::string& root);
  ~LinksBelow();
  LinksBelow(const LinksBelow&) = delete;
  LinksBelow& operator=(const LinksBelow&) = delete;
  /// What LinkBelow(root, path) says.
  [[nodiscard]] bool Below(const std::string& path) const;

 private:
  std::string root_;
  int fd_ = -1;
};

/// Makes `to` a second name of the host file `from` (a hard link); kExists
/// when `to` exists, an error when the two lie on different file systems.
Error HardLink(const std::string& from, const std::string& to);

/// True when path names a regular host file this process may run.
bool IsExecutableFile(const std::string& path);

/// The id of this process.
uint32_t ProcessId();

/// True when the process's standard error goes to a terminal.
bool StandardErrorIsTerminal();

/// The value of an environment variable, "" when it is unset.
std::string EnvironmentValue(const char* name);
/// Ends the process with `code` the ordinary way: the handlers given to
/// AtExit run and the streams are flushed.
[[noreturn]] void Exit(int code);
/// Runs `handler` when the process ends through Exit or by returning from
/// main; handlers run last registered first.
void AtExit(void (*handler)());
/// Makes a write past the process's file-size limit (ulimit -f) fail as a
/// full disk does, rather than end the process by its signal.
void FailWritesPastTheSizeLimit();
/// Ends the process at once with `code`: no destructors, no exit handlers,
/// no flushing of streams (for when memory has run out).
[[noreturn]] void ExitNow(int code);

}  // namespace host::system
