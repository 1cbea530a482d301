// SPDX-License-Identifier: GPL-3.0-or-later
// The one interface through which the interpreter asks the user anything: a
// prompt and its keys, a menu and its marks, the path editor and a disk
// that is not the one asked for. The console answers by keys; an unattended
// run answers by meaning.
#pragma once

#include <string>

#include "install/script/arguments.h"
#include "install/script/model.h"

namespace install {

struct Context;

/// The prompt loops, named by the keys they accept.
enum class PromptKind {
  kContinueOrQuit,            ///< Enter: 0; CONTINUE: 0; QUIT: 1.
  kContinueOrQuitEnterQuits,  ///< CONTINUE: 0; Enter: 1; QUIT: 1.
  kContinue,                  ///< Enter: 13; CONTINUE: 1.
  kUpdateOrNoUpdate,          ///< Enter: 1; UPDATE: 1; NOUPDATE: 0.
  kContinueChangeDirOrQuit,   ///< Enter: 0; CONTINUE: 0; CHANGE_DIR: 1;
                              ///< QUIT: 2.
  kAnyKey,                    ///< Any key; the result is the key.
};

/// A menu: the main menu over the packages, or the items of a SELECT,
/// SELECT1 or INIMENU. Exactly one of the lists is given.
struct MenuQuestion {
  script::Package* packages = nullptr;
  script::SelectItem* items = nullptr;
  const script::Command* command = nullptr;  ///< None for the main menu.
  int top = 10;
  int left = -1;
  int current = 0;
  bool multiple = true;
};

/// The path editor of DIR and FINDDIR.
struct PathQuestion {
  const script::DirArgument* argument = nullptr;
  int row = 0;
  int column = 0;
  int maximum = 0;
  /// FINDDIR did not find the path given the last time it asked.
  bool again = false;
};

class Answers {
 public:
  virtual ~Answers() = default;
  /// The result of the prompt, as its keys give it.
  virtual int Prompt(Context& context, PromptKind kind) = 0;
  /// Leaves the marks of the menu's records as the user set them.
  virtual void Menu(Context& context, const MenuQuestion& question) = 0;
  /// The path the user accepts, starting from *text.
  virtual void EditPath(Context& context, const PathQuestion& question,
                        std::string* text) = 0;
  /// GETDRIVE takes *drive ("C:") for its target; the keyboard leaves the
  /// drive it found, an unattended run may give another.
  virtual void Drive(Context& context, const script::GetDriveArgument* argument,
                     std::string* drive) = 0;
  /// The disk prompt for `disk` was answered `attempt` times (1, 2, ...)
  /// and the drive still holds another disk; the prompt is asked again
  /// after this returns.
  virtual void WrongDisk(Context& context, const script::SourceDisk* disk,
                         int attempt) = 0;
  /// FINDDIR did not find `path`; the editor is asked again after this
  /// returns.
  virtual void DirectoryNotFound(Context& context,
                                 const script::DirArgument* argument,
                                 const std::string& path) = 0;
};

/// The answers of the run: the context's, else the console's keys.
Answers& AnswersOf(Context& context);

}  // namespace install
