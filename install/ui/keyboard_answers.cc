// SPDX-License-Identifier: GPL-3.0-or-later
// The answers of a user at the keyboard.
#include "install/ui/keyboard_answers.h"

#include "install/ui/console_ops.h"
#include "install/ui/directory.h"
#include "install/ui/menus.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install {

// Supplies the answers for a run: the context's own object when it has one, otherwise a single
// keyboard object shared by every context and alive until the program ends. The keyboard methods
// pass questions on to the console routines, and results come back through the caller's objects.
Answers& AnswersOf(Context& context) {
  static ui::KeyboardAnswers keyboard;
  return context.answers ? *context.answers : keyboard;
}

namespace ui {
namespace {

constexpr int16_t kWrongDiskPause = 6;
constexpr int16_t kDirNotFoundPause = 3;

}  // namespace

int KeyboardAnswers::Prompt(Context& context, PromptKind kind) {
  return PromptByKeys(context, kind);
}

// A null package list selects the item list. The key RunMenu returns is dropped, since the choice
// is left in the records' flags.
void KeyboardAnswers::Menu(Context& context, const MenuQuestion& question) {
  int multiple = question.multiple ? 1 : 0;
  if (question.packages)
    RunMenu(context, question.packages, question.top, question.left,
            question.current, multiple);
  else
    RunMenu(context, question.items, question.top, question.left,
            question.current, multiple);
}

void KeyboardAnswers::EditPath(Context& context, const PathQuestion& question,
                               std::string* text) {
  EditLine(context, text, question.row, question.column, question.maximum);
}

// Asks nothing, so the drive the caller put in the string stands.
void KeyboardAnswers::Drive(Context&, const script::GetDriveArgument*,
                            std::string*) {}

void KeyboardAnswers::WrongDisk(Context& context, const script::SourceDisk*,
                                int) {
  Beep(context);
  EraseScreen(context, "WRONG_DISK");
  ShowScreen(context, "WRONG_DISK");
  SleepSeconds(context, kWrongDiskPause);
  EraseScreen(context, "WRONG_DISK");
}

// Returns after the pause without reading a key; asking again is up to the caller.
void KeyboardAnswers::DirectoryNotFound(Context& context,
                                        const script::DirArgument*,
                                        const std::string&) {
  Beep(context);
  ShowScreen(context, "DIRNOTFOUND");
  SleepSeconds(context, kDirNotFoundPause);
  EraseScreen(context, "DIRNOTFOUND");
}

}  // namespace ui
}  // namespace install
