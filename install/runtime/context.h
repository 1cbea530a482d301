// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's global state and the host services every executor reaches
// it through.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/clock/clock.h"
#include "host/console/console.h"
#include "host/drives/drives.h"
#include "install/script/model.h"

namespace install {

class Answers;

/// Row and column where input and status fields go, set by $(CUR).
struct ScreenCursor {
  int16_t row = 0;
  int16_t column = 0;
};

/// The one installer state; it lives as long as the installer runs.
struct InstallerState {
  script::Script script;    ///< The model of install.ctl.
  std::string start_drive;  ///< "A:": the drive the installer was started from.
  std::string saved_directory;  ///< Directory RESETDIR returns to (at most 127
                                ///< characters).
  ScreenCursor screen_cursor;   ///< Set by $(CUR).
  uint32_t anchor_block =
      0;  ///< Handle for the program-list calls; 0 when none.
};

/// Told of what the installation changes beyond its drives (the program
/// list, programs it starts), for the record of the installation.
class DesktopWatch {
 public:
  virtual ~DesktopWatch() = default;
  /// Around a command that may add to the program list, itself or through a
  /// program it starts.
  virtual void BeforeProgramListChange() = 0;
  virtual void AfterProgramListChange() = 0;
  /// A program was started in a session of its own: the DOS path it was
  /// asked for and the host program that runs.
  virtual void ProgramStarted(const std::string& dos_path,
                              const std::string& host_program) = 0;
  /// ADDMENU is about to add the entry `title` with the handle `entry`,
  /// taken beforehand, to `group` (its handle and name): what is written down
  /// now names the entry even when the run ends before the entry is made.
  virtual void AddingProgram(uint32_t entry, uint32_t group,
                             const std::string& group_title,
                             const std::string& title) {
    (void)entry, (void)group, (void)group_title, (void)title;
  }
  /// The entry AddingProgram named was added (added) or not.
  virtual void ProgramAdded(uint32_t entry, bool added) {
    (void)entry, (void)added;
  }
};

/// Told of what COPY and ASSEMBLE do with each file, and of what they leave
/// out without a word to the user, for the tools that report what an
/// installation does.
class FileWatch {
 public:
  virtual ~FileWatch() = default;
  /// COPY is about to write `target` from `source` (expanded when
  /// `compressed`); both are DOS paths.
  virtual void Copying(const std::string& source, const std::string& target,
                       bool compressed) = 0;
  /// COPY listed a directory of the disk in the drive (before its filters).
  virtual void Listed(const std::string& directory,
                      const std::vector<host::drives::DirEntry>& entries) = 0;
  /// ASSEMBLE appended `piece` to `target` and deletes the piece.
  virtual void Joined(const std::string& target, const std::string& piece) = 0;
  /// What the installation silently does without, or stops at.
  enum class LeftOut {
    kUnlistable,    ///< A directory of a disk that cannot be listed.
    kDotName,       ///< A name beginning with "." that COPY passes over.
    kBadName,       ///< A name holding a path separator: the copy ends.
    kUnreadable,    ///< A file that cannot be opened: the copy ends.
    kMissingPiece,  ///< An ASSEMBLE piece that is not there.
  };
  virtual void Omitted(const std::string& path, LeftOut what,
                       const std::string& detail) = 0;
  /// A copy error (`copying`: of COPY's file, told by Copying when its
  /// bytes had begun to move) or a disk error ends the installer with this
  /// file status.
  virtual void Failed(int status, bool copying) = 0;
};

/// Everything an executor may touch: the state and the host.
struct Context {
  InstallerState state;
  host::console::Console* console = nullptr;
  host::drives::Drives* drives = nullptr;
  host::clock::Clock* clock = nullptr;
  std::map<std::string, std::string>
      environment;  ///< The installer's own variables (PATH, TEMP), from --env.
  uint16_t os_version = 0x0A1E;   ///< Major in the high byte: 10.30.
  std::string program_directory;  ///< Host directory of the install binary
                                  ///< (progent lies beside it).
  std::string
      profile_path;  ///< Program-list store; empty for the default place.
  std::string
      keys_path;  ///< Headless keys file, for the "no more keys" message.
  DesktopWatch* desktop_watch = nullptr;  ///< Null when nothing is recorded.
  FileWatch* file_watch = nullptr;        ///< Null when nobody listens.
  /// False: SPAWN tells the desktop watch what it would start and starts
  /// nothing (the tools).
  bool start_programs = true;
  /// Who answers the installer's questions; null: the keys of the console.
  Answers* answers = nullptr;
};

/// Looks a variable up in the installer's own environment; false when unset.
bool GetEnvironment(const Context& context, const std::string& name,
                    std::string* value);

}  // namespace install
