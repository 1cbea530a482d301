// SPDX-License-Identifier: GPL-3.0-or-later
// SPAWN: the argument vector, the parameter text, the program it maps to,
// and the wait on the termination queue.
#include "install/desktop/session_launch.h"

#include "host/session/session.h"
#include "host/system/system.h"
#include "host/text/ascii.h"
#include "install/ui/screens.h"

namespace install::desktop {
namespace {

// Compared without regard to case and against the file name only, so the drive and directory in
// the script do not matter.
constexpr char kProgentName[] = "PROGENT.EXE";

// The last component of a DOS path: what follows its last "\", "/" or ":".
std::string FileName(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::vector<std::string> ArgumentVector(Context& context,
                                        const script::SpawnArgs* argument) {
  std::vector<std::string> vector;
  vector.push_back(argument->executable);
  for (const std::string& a : argument->arguments) {
    // The size includes slot 0: the loop stops at 19 elements, which is 18 arguments.
    if (vector.size() > kMaxSpawnArguments) break;
    vector.push_back(ui::ExpandText(context, a, 0, 0));
  }
  return vector;
}

std::string ParameterText(const std::vector<std::string>& vector) {
  std::string text;
  for (size_t i = 1; i < vector.size() && i <= kMaxSpawnArguments; ++i) {
    // The two blanks count towards the limit: after 102 characters an argument of 49 fits (153),
    // one of 50 does not. Stopping here also drops later arguments that would fit.
    if (text.size() + vector[i].size() + 2 > kMaxParameterText) break;
    text += vector[i];
    text += "  ";
  }
  return text;
}

bool HostProgram(Context& context, const std::string& path,
                 std::string* program) {
  std::string host_path;
  // Tested before the drives are consulted, so this name works on an unmapped drive or with no
  // drive table.
  if (host::text::EqualIgnoringCase(FileName(path), kProgentName)) {
    host_path = context.program_directory + "/progent";
  } else if (!context.drives || !context.drives->HostPath(path, &host_path)) {
    return false;
  }
  if (!host::system::IsExecutableFile(host_path)) return false;
  *program = host_path;
  return true;
}

void StartAndWait(Context& context, const std::string& path,
                  const std::vector<std::string>& vector) {
  namespace hs = host::session;
  if (!context.start_programs) {
    // Told as started, with the host program it maps to ("" for none).
    std::string program;
    if (!HostProgram(context, path, &program)) program.clear();
    if (context.desktop_watch)
      context.desktop_watch->ProgramStarted(path, program);
    return;
  }
  std::string err;
  // Held until this function returns, by whichever path, and so throughout the wait.
  auto queue = hs::TerminationQueue::Create(kTerminationQueue, &err);
  if (!queue) return;
  hs::StartData data;
  data.pgm_inputs = ParameterText(vector);
  data.term_q = queue->name();
  // Settled before the terminal is given away, so a path without a program causes no repaint.
  if (!HostProgram(context, path, &data.pgm_name)) return;
  if (context.console) context.console->Suspend();
  pid_t pid = 0;
  if (hs::StartSession(data, &pid, &err) == 0) {
    if (context.desktop_watch)
      context.desktop_watch->ProgramStarted(path, data.pgm_name);
    int result = 0;
    hs::WaitForEnd(pid, &result, &err);
  }
  // Reached after a failed start too, so each Suspend gets its Resume.
  if (context.console) context.console->Resume();
}

void RunSpawn(Context& context, const script::SpawnArgs* argument) {
  std::vector<std::string> vector = ArgumentVector(context, argument);
  // Slot 0 of the vector is unexpanded, so the path to start is expanded separately.
  std::string path = ui::ExpandText(context, argument->executable, 0, 0);
  StartAndWait(context, path, vector);
}

}  // namespace install::desktop
