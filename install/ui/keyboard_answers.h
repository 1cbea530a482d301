// SPDX-License-Identifier: GPL-3.0-or-later
// The answers of a user at the keyboard: every question asked on the console
// and answered by keys.
#pragma once

#include "install/ui/answers.h"

namespace install::ui {

class KeyboardAnswers : public Answers {
 public:
  int Prompt(Context& context, PromptKind kind) override;
  void Menu(Context& context, const MenuQuestion& question) override;
  void EditPath(Context& context, const PathQuestion& question,
                std::string* text) override;
  void Drive(Context& context, const script::GetDriveArgument* argument,
             std::string* drive) override;
  void WrongDisk(Context& context, const script::SourceDisk* disk,
                 int attempt) override;
  void DirectoryNotFound(Context& context, const script::DirArgument* argument,
                         const std::string& path) override;
};

}  // namespace install::ui
