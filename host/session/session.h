// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions: named termination queues, exclusive per user, and starting a
// program in a session of its own and waiting for its end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host::session {

/// A named termination queue ("\QUEUES\..." in any letter case). Only one
/// holder per user and name exists at a time, across processes: the queue is
/// a lock file below $XDG_RUNTIME_DIR/ctlinstall-queues, or below
/// TMPDIR (else /tmp)/ctlinstall-queues-UID when that variable is unset. The
/// queue is closed (the lock released) when the object goes away; the lock is
/// never inherited by started programs.
class TerminationQueue {
 public:
  /// Creates the queue. Null with *err in words when the name is not a queue
  /// name, another holder has it, or its lock cannot be made.
  static std::unique_ptr<TerminationQueue> Create(const std::string& name,
                                                  std::string* err);
  ~TerminationQueue();
  TerminationQueue(const TerminationQueue&) = delete;
  TerminationQueue& operator=(const TerminationQueue&) = delete;

  /// The name it was created under.
  const std::string& name() const { return name_; }
  /// The host file that holds the lock.
  const std::string& lock_path() const { return lock_path_; }

 private:
  TerminationQueue(std::string name, std::string lock_path, int fd)
      : name_(std::move(name)), lock_path_(std::move(lock_path)), fd_(fd) {}
  std::string name_;
  std::string lock_path_;
  int fd_;
};

/// The host file a queue name locks, or "" (with *err) for a name that is no
/// queue name or a lock directory that cannot be used.
std::string QueueLockPath(const std::string& name, std::string* err);

/// The start record of a new session, with the values the installer passes.
/// Fields that the host cannot honour are kept so that the record stays
/// whole; each says what it does here.
struct StartData {
  uint16_t length = 50;  ///< Record length; not checked.
  uint16_t related = 1;  ///< 1: a child, ended (SIGTERM) when the starter dies;
                         ///< 0: left running.
  uint16_t fg_bg = 0;    ///< 0: foreground. No effect: the program shares the
                         ///< starter's terminal.
  uint16_t trace_opt = 0;  ///< No tracing. No effect.
  std::string pgm_title;   ///< Empty: the default title. No effect.
  std::string pgm_name;    ///< Host path of the program to run.
  std::string pgm_inputs;  ///< Parameter text; split at blanks into the
                           ///< program's arguments.
  std::string
      term_q;  ///< Name of the queue the starter waits on; held by the caller.
  const std::vector<std::string>* environment =
      nullptr;  ///< Null: the host environment; else NAME=VALUE strings.
  uint16_t inherit_opt = 0;  ///< Inherit from the shell. No effect (the host
                             ///< environment is the shell's).
  uint16_t session_type =
      3;  ///< 3: a desktop program. No effect: every program runs as a process.
  std::string icon_file;    ///< Empty: no icon. No effect.
  uint32_t pgm_handle = 0;  ///< No program-list entry. No effect.
  uint16_t pgm_control =
      0x8000;                 ///< Use the initial position and size. No effect.
  uint16_t init_x_pos = 100;  ///< Initial window position and size: no effect.
  uint16_t init_y_pos = 100;
  uint16_t init_x_size = 200;
  uint16_t init_y_size = 200;
};

/// The program's arguments from a parameter text: the words between blanks
/// (spaces and tabs); no quoting.
std::vector<std::string> SplitParameters(const std::string& text);

/// Starts data.pgm_name with argument 0 its own path and the words of
/// data.pgm_inputs after it. Returns 0 and sets *pid once the program runs;
/// otherwise an errno value (ENOENT, EACCES, ENOEXEC, ...) with *err naming
/// the program, and nothing is left running.
int StartSession(const StartData& data, pid_t* pid, std::string* err);

/// Blocks until the started program pid has ended (interrupted waits are
/// resumed). Sets *result to its exit code, or 128 + the signal that ended
/// it. False with *err when pid is no program this process started.
bool WaitForEnd(pid_t pid, int* result, std::string* err);

}  // namespace host::session
