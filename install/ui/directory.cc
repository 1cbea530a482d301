// SPDX-License-Identifier: GPL-3.0-or-later
// Destination directory and drive: DIR, FINDDIR, GETDRIVE, SETDIR, RESETDIR,
// the one-line path editor and path normalisation.
#include "install/ui/directory.h"

#include <algorithm>

#include "host/text/ascii.h"
#include "install/ui/console_ops.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install::ui {
namespace {

// Asks for directories, stores the answers in script definitions and changes the current drive and
// directory. RunDir passes each answer through NormalizePath and SetDefinition, and repeats until
// the user continues or quits. RunSetDir and RunResetDir share state.saved_directory: the first
// fills it through EnterDirectory, the second goes back to it. EditLine edits a path in place from
// single keys.
constexpr size_t kPathBuffer = 127;  // Characters a 128-byte path buffer holds.
constexpr size_t kComponent = 8;     // Characters kept of each path component.
constexpr int kEditorMaximum = 50;   // Characters the path editor accepts.

void CutToBuffer(std::string* text) {
  if (text->size() > kPathBuffer) text->resize(kPathBuffer);
}

bool Accepted(KeyCode key) {
  return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') ||
         (key >= '0' && key <= '9') || key == '.' || key == ':' ||
         key == '\\' || key == '_';
}

// "X:" or "X:\": the root of a drive.
bool IsDriveRoot(const std::string& path) {
  // The size is tested first, so path[1] exists when it is read.
  return (path.size() == 2 || (path.size() == 3 && path[2] == '\\')) &&
         path[1] == ':';
}

// Whether FINDDIR may take the path: an existing file or directory.
bool PathExists(Context& context, const std::string& path) {
  if (path.empty() || path.find_first_of("?*") != std::string::npos)
    return false;
  if (!context.drives) return false;
  if (IsDriveRoot(path)) {
    char letter = host::text::AsciiUpper(path[0]);
    // A drive root is judged by whether the drive is mapped, without a Stat; 'C' becomes drive 3.
    if (letter >= 'A' && letter <= 'Z')
      return context.drives->IsMapped(letter - 'A' + 1);
  }
  host::drives::FileStatus status;
  return context.drives->Stat(path, &status).ok();
}

}  // namespace

int RunDir(Context& context, const script::DirArgument* argument,
           script::Definition* destination) {
  // Without a definition there is nothing to ask for.
  if (!argument || !argument->target) return 0;
  script::Definition* target = argument->target;
  // A target already marked assigned is not asked for again; 0 is also the result of a confirmed
  // answer.
  if (target->assigned == 1) return 0;
  bool again = false;
  for (;;) {
    ClearScreen(context);
    DrawScreen(context, argument->prompt);
    // The editor works on a copy; the definition changes only after the path is normalised.
    std::string buffer = target->value;
    CutToBuffer(&buffer);
    const ScreenCursor cursor = context.state.screen_cursor;
    PathQuestion question;
    question.argument = argument;
    question.row = cursor.row;
    question.column = cursor.column;
    question.maximum = kEditorMaximum;
    question.again = again;
    AnswersOf(context).EditPath(context, question, &buffer);
    NormalizePath(&buffer);
    script::SetDefinition(target, buffer);
    // Compares pointers, not names: DEFAULTDIR follows only when the target is the destination
    // definition itself, and does so before the user confirms.
    if (target == destination) {
      if (script::Definition* fallback =
              script::FindDefinition(context.state.script, "DEFAULTDIR"))
        script::SetDefinition(fallback, buffer);
    }
    if (argument->code == script::kFindDir && !PathExists(context, buffer)) {
      AnswersOf(context).DirectoryNotFound(context, argument, buffer);
      // The target already holds the path that was not found, so the next round starts from it.
      again = true;
      continue;
    }
    ClearScreen(context);
    DrawScreen(context, argument->confirmation);
    switch (WaitContinueChangeDirOrQuit(context)) {
      case 1:
        again = false;
        // Continues the outer loop, so the prompt screen is drawn again with the last answer as
        // the starting text.
        continue;
      case 2:
        // Quitting keeps the value but clears the mark, so a later RunDir on this target asks
        // again.
        target->assigned = 0;
        return 1;
      default:
        return 0;
    }
  }
}

void RunGetDrive(Context& context, const script::GetDriveArgument* argument) {
  if (!argument || !argument->source || !argument->target) return;
  const std::string& value = argument->source->value;
  // "D:\GAMES" gives "D:"; a value with no colon in second place gives "C:".
  std::string drive = value.size() >= 2 && value[1] == ':' ? value.substr(0, 2)
                                                           : std::string("C:");
  AnswersOf(context).Drive(context, argument, &drive);
  script::SetDefinition(argument->target, drive);
}

void RunSetDir(Context& context, const script::SetDirArgument* argument) {
  if (!argument) return;
  std::string path = ExpandText(context, argument->path, 0, 0);
  EnterDirectory(context, &context.state.saved_directory, path);
}

void RunResetDir(Context& context) {
  std::string scratch;
  // The current directory goes to scratch, so saved_directory is kept and a second reset leads to
  // the same place.
  const std::string saved = context.state.saved_directory;
  EnterDirectory(context, &scratch, saved);
}

void EditLine(Context& context, std::string* text, int row, int column,
              int maximum) {
  CutToBuffer(text);
  // Text may start longer than maximum; then only Backspace and Enter do anything but beep.
  maximum = std::min(maximum, static_cast<int>(kPathBuffer));
  WriteText(context, *text, kNormal, column, row);
  int n = static_cast<int>(text->size());
  int position = column + n;
  FlushKeyboard(context);
  for (;;) {
    SetCursor(context, position, row);
    // Unmapped, so arrow keys move nothing: they give 0 or -32, and both end in a beep.
    KeyCode key = ReadKey(context, false);
    if (key == 0) {
      Beep(context);
    } else if (key == kEnter) {
      text->resize(n);
      return;
    } else if (key == kBackspace) {
      if (n == 0) {
        Beep(context);
      } else {
        --n;
        --position;
        text->resize(n);
        // Blanks the erased cell; position has already stepped back onto it.
        WriteChar(context, ' ', kNormal, position, row);
      }
    } else if (n >= maximum) {
      Beep(context);
    } else if (Accepted(key)) {
      char c = host::text::AsciiUpper(static_cast<char>(key));
      WriteChar(context, static_cast<uint8_t>(c), kNormal, position, row);
      text->push_back(c);
      ++n;
      ++position;
    } else {
      Beep(context);
    }
  }
}

// Cuts each component to 8 characters and turns later slashes into backslashes: "C:/PROGRAMS1/X"
// becomes "C:\PROGRAMS\X".
void NormalizePath(std::string* path) {
  if (path->empty()) return;
  std::string result;
  std::string component(1, (*path)[0]);
  for (size_t i = 1; i < path->size(); ++i) {
    char c = (*path)[i];
    if (c == '/' || c == '\\') {
      result += component.substr(0, kComponent);
      result += '\\';
      component.clear();
    } else {
      component += c;
    }
  }
  // After a trailing separator the component is empty; a path of one
  // character keeps it, so a lone "\" stays the root.
  result += component.substr(0, kComponent);
  *path = result;
}

void EnterDirectory(Context& context, std::string* save,
                    const std::string& path) {
  if (!context.drives) return;
  std::string rest = path;
  size_t colon = path.rfind(':');
  // The last colon counts; the character before it picks the drive and the text after it is the
  // directory.
  if (colon != std::string::npos) {
    if (colon > 0) {
      // Only capital letters name drives; anything else leaves the drive.
      int drive = static_cast<unsigned char>(path[colon - 1]) - 0x40;
      if (drive >= 1 && drive <= 26) context.drives->SelectDrive(drive);
    }
    rest = path.substr(colon + 1);
  }
  std::string current;
  // Runs after the drive is selected and before the directory changes, so *save gets the directory
  // being left on the new drive. If the call fails, *save is untouched.
  if (context.drives->CurrentDirectory(context.drives->CurrentDrive(),
                                       &current)) {
    CutToBuffer(&current);
    *save = current;
  }
  // A bare "D:" selects the drive and leaves its directory as it was.
  if (!rest.empty()) context.drives->ChangeDirectory(rest);
}

}  // namespace install::ui
