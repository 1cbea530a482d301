// SPDX-License-Identifier: GPL-3.0-or-later
// SPAWN: starts a program in a session of its own and waits for its end.
#pragma once

#include <string>
#include <vector>

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::desktop {

/// Most arguments a started program gets; later ones are dropped.
constexpr size_t kMaxSpawnArguments = 18;
/// Longest parameter text; an argument that would make it longer is dropped
/// with all that follow it.
constexpr size_t kMaxParameterText = 153;
/// The queue that receives the end of the started program. While one
/// installer waits on it, another installer's SPAWN does nothing.
constexpr char kTerminationQueue[] = "\\queues\\ktinstal";

/// Starts the expanded executable with the expanded arguments and returns
/// once it has ended; returns at once, silently, when it cannot be started
/// or the termination queue is held by another installer.
void RunSpawn(Context& context, const script::SpawnArgs* argument);

/// Slot 0 the executable as written, then the expanded arguments (at most
/// kMaxSpawnArguments).
std::vector<std::string> ArgumentVector(Context& context,
                                        const script::SpawnArgs* argument);

/// The arguments from slot 1 on, each followed by two blanks, while the text
/// stays within kMaxParameterText.
std::string ParameterText(const std::vector<std::string>& vector);

/// The host program a DOS path starts: progent beside install for any path
/// whose file name is PROGENT.EXE (any letter case), else the host file the
/// path names on a directory medium when it is an executable regular file.
/// False when there is none.
bool HostProgram(Context& context, const std::string& path,
                 std::string* program);

/// Starts path with the parameter text of vector and waits for its end,
/// holding the termination queue meanwhile. The terminal is given to the
/// program and taken back (repainted) after it ended.
void StartAndWait(Context& context, const std::string& path,
                  const std::vector<std::string>& vector);

}  // namespace install::desktop
