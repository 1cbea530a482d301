// SPDX-License-Identifier: GPL-3.0-or-later
// Key bindings, the prompt loops and the timed pause.
#pragma once

#include <cstdint>
#include <string>

#include "install/runtime/context.h"
#include "install/ui/answers.h"
#include "install/ui/console_ops.h"

namespace install::ui {

/// 1 when the key is the character bound to that logical name (a-z folded).
int MatchKey(Context& context, const std::string& name, KeyCode key);
/// The prompt loop of `kind` on the keyboard: reads keys until one of the
/// accepting keys comes, beeping at every other.
int PromptByKeys(Context& context, PromptKind kind);
// The prompts below are asked through the run's answers (AnswersOf).
/// Enter: 0; CONTINUE: 0; QUIT: 1.
int WaitContinueOrQuit(Context& context);
/// CONTINUE: 0; Enter: 1; QUIT: 1.
int WaitContinueOrQuitEnterQuits(Context& context);
/// Enter: 13; CONTINUE: 1.
int WaitContinue(Context& context);
/// Enter: 1; UPDATE: 1; NOUPDATE: 0.
int WaitUpdateOrNoUpdate(Context& context);
/// Enter: 0; CONTINUE: 0; CHANGE_DIR: 1; QUIT: 2.
int WaitContinueChangeDirOrQuit(Context& context);
/// Any key: the screen shown until the user has read it.
KeyCode WaitAnyKey(Context& context);
/// Returns once the calendar clock has advanced by n seconds (n <= 0: at
/// once), the screen as drawn so far shown meanwhile (Console::Pause).
void SleepSeconds(Context& context, int16_t n);

}  // namespace install::ui
