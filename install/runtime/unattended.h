// SPDX-License-Identifier: GPL-3.0-or-later
// Answers by meaning for a run without a user: the packages, the values of
// the path questions and the marks of the menus given beforehand, every
// other question given its go-on answer. A question these answers cannot
// settle ends the run with exit code 2 and a message naming the screen.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/runtime/context.h"
#include "install/ui/answers.h"

namespace install {

/// Exit code of a run whose unattended answers do not settle a question.
inline constexpr int kUnsettled = 2;

struct UnattendedOptions {
  /// Packages to install by name (A-Z case ignored), "*" for all; empty:
  /// every package the main menu offers that does not run EXIT.
  std::vector<std::string> packages;
  /// NAME=VALUE: the value a definition gets where the installer asks for
  /// it (DIR, FINDDIR, GETDRIVE).
  std::vector<std::string> values;
  /// NAME=ITEM[,ITEM...]: the marks of the SELECT or SELECT1 whose header
  /// names the DISKS set NAME, or of the INIMENU whose header names the
  /// definition NAME; items by their titles, "*" all, nothing none.
  std::vector<std::string> selections;
  /// Menus not named in `selections` get every item marked (what the tools
  /// take) instead of the marks they show.
  bool every_item = false;
  /// A main menu without a package that runs EXIT ends the run at once,
  /// before anything is installed; when false, the chosen packages run
  /// first and the run ends when the menu comes back (the tools, which
  /// report what the packages do and that the user is trapped).
  bool trapped_ends_at_once = true;
  /// Media of the start drive: how often a disk prompt is answered before
  /// the disk counts as carried by none of them.
  int start_media = 1;
  /// Gets the message of an unsettled question before the run ends; the
  /// default writes "ctlinstall: MESSAGE" to standard error.
  std::function<void(const std::string&)> report;
};

/// True when a package runs EXIT: it holds an EXIT command and a priority
/// pass can take it.
bool RunsExit(const script::Package* package);

class UnattendedAnswers : public Answers {
 public:
  explicit UnattendedAnswers(UnattendedOptions options);

  /// Checks the options against the control file read into `script`: every
  /// name must match a package, a definition, a menu or its items. False
  /// with the message (naming the option) in *err.
  bool Check(const script::Script& script, std::string* err);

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

 private:
  /// The item list a --select names, with its name as given.
  struct Selection {
    std::string name;
    std::vector<std::string> items;  ///< Titles; {"*"} for all.
  };
  void MainMenu(Context& context, script::Package* packages);
  void ItemMenu(const MenuQuestion& question);
  const Selection* SelectionFor(const script::Command* command) const;
  bool Chosen(const script::Package* package) const;
  [[noreturn]] void Unsettled(Context& context, const std::string& screen,
                              const std::string& text);

  UnattendedOptions options_;
  std::map<std::string, std::string> values_;  ///< By folded name.
  std::vector<Selection> selections_;
  int main_menus_ = 0;
  const script::Package* exit_package_ = nullptr;
};

}  // namespace install
