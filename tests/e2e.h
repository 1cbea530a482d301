// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for end-to-end tests: run the built programs and read what they
// left behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

/// What one run of a program gave.
struct Run {
  int exit_code = -1;   ///< Exit status, or 128 + signal.
  std::string out;      ///< Standard output.
  std::string err;      ///< Standard error.
  std::string screens;  ///< The screen transcript (install --screens), if any.
};

/// Path of a built program (CTL_BIN/name).
std::string Program(const std::string& name);
/// Path of a file of the source tree (CTL_SOURCE/relative).
std::string Source(const std::string& relative);

/// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  /// Writes a file below the directory (creating parent directories).
  std::string Write(const std::string& relative, const std::string& content);

 private:
  std::string path_;
};

/// Starts a program with arguments, its standard streams on /dev/null, and
/// returns at once: the process id (-1 when it cannot start), for tests that
/// stop it at a moment of their choosing. `env` adds to or replaces
/// variables of the environment.
pid_t StartProgram(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});

/// Runs a program with arguments, no standard input, waiting for its end.
Run RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});

/// Runs install headless in `dir`: keys written to dir/keys.txt, screens to
/// dir/screens.txt (returned in Run::screens), --no-pause, plus `args`;
/// `env` adds to or replaces variables of the environment.
Run RunInstall(const TempDir& dir, const std::string& keys,
               const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});

/// The screens of a transcript, one string of 25 lines each: those dumped
/// at key reads, at pauses and at the end.
std::vector<std::string> SplitScreens(const std::string& transcript);

/// A screen a pause showed: the seconds asked and the screen's 25 lines.
struct PauseScreen {
  int seconds = 0;
  std::string screen;
};
/// The screens of a transcript that followed a "PAUSE S" line, in order.
std::vector<PauseScreen> PauseScreens(const std::string& transcript);

/// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& path);

/// Text with LF line ends turned into CR LF (control files are DOS text).
std::string Dos(const std::string& text);

/// How often `what` stands in text (a manifest's "op" lines, say).
int CountOf(const std::string& text, const std::string& what);

}  // namespace e2e
