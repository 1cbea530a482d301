// SPDX-License-Identifier: GPL-3.0-or-later
// The menu engine over packages and SELECT items, and the selection commands.
#pragma once

#include "install/runtime/context.h"
#include "install/script/arguments.h"
#include "install/ui/answers.h"
#include "install/ui/console_ops.h"

namespace install::ui {

/// Asks the menu through the run's answers (AnswersOf): the keyboard's
/// answer is RunMenu.
void AskMenu(Context& context, const MenuQuestion& question);
/// Shows the package menu; returns the key that ended it (always F1).
KeyCode RunMenu(Context& context, script::Package* list, int top, int left,
                int current, int multiple);
/// Shows a menu over SELECT items; returns the key that ended it (always F1).
KeyCode RunMenu(Context& context, script::SelectItem* list, int top, int left,
                int current, int multiple);
/// Marks every item when a selected item's file list begins with "*".
void ApplySelectAll(script::SelectItem* first);
/// SELPKG: marks the package selected (none does nothing).
void RunSelPkg(Context& context, const script::SelPkgArgument* argument);

}  // namespace install::ui
