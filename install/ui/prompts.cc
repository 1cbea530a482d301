// SPDX-License-Identifier: GPL-3.0-or-later
// Key bindings, the prompt loops and the timed pause.
#include "install/ui/prompts.h"

#include "host/text/ascii.h"

namespace install::ui {
namespace {

// Looks at the low byte alone, so bits set above it in the key code do not stop a match.
bool IsEnter(KeyCode key) { return (key & 0xFF) == kEnter; }

// One accepting test of a prompt: Enter when name is null, else a binding.
struct Answer {
  const char* name;
  int result;
};

// Rows are tried in array order and the first hit decides the result, so order matters when two
// rows accept the same key. A key that no row accepts beeps and the wait goes on.
template <size_t N>
int Prompt(Context& context, const Answer (&answers)[N]) {
  for (;;) {
    KeyCode key = WaitKey(context);
    for (const Answer& answer : answers) {
      bool hit =
          answer.name ? MatchKey(context, answer.name, key) != 0 : IsEnter(key);
      if (hit) return answer.result;
    }
    Beep(context);
  }
}

}  // namespace

int MatchKey(Context& context, const std::string& name, KeyCode key) {
  const script::KeyBinding* binding =
      script::FindKey(context.state.script, name);
  // A binding without a character matches nothing.
  if (!binding || binding->key == 0) return 0;
  // Both sides are folded, so a binding of 'q' also accepts 'Q'.
  return host::text::AsciiUpper(static_cast<char>(key & 0xFF)) ==
                 host::text::AsciiUpper(static_cast<char>(binding->key))
             ? 1
             : 0;
}

int PromptByKeys(Context& context, PromptKind kind) {
  switch (kind) {
    case PromptKind::kContinueOrQuit:
      return Prompt(context, {{nullptr, 0}, {"CONTINUE", 0}, {"QUIT", 1}});
    case PromptKind::kContinueOrQuitEnterQuits:
      return Prompt(context, {{"CONTINUE", 0}, {nullptr, 1}, {"QUIT", 1}});
    case PromptKind::kContinue:
      return Prompt(context, {{nullptr, 13}, {"CONTINUE", 1}});
    case PromptKind::kUpdateOrNoUpdate:
      return Prompt(context, {{nullptr, 1}, {"UPDATE", 1}, {"NOUPDATE", 0}});
    case PromptKind::kContinueChangeDirOrQuit:
      return Prompt(
          context,
          {{nullptr, 0}, {"CONTINUE", 0}, {"CHANGE_DIR", 1}, {"QUIT", 2}});
    case PromptKind::kAnyKey:
      return WaitKey(context);
  }
  return 0;
}

int WaitContinueOrQuit(Context& context) {
  return AnswersOf(context).Prompt(context, PromptKind::kContinueOrQuit);
}

int WaitContinueOrQuitEnterQuits(Context& context) {
  return AnswersOf(context).Prompt(context,
                                   PromptKind::kContinueOrQuitEnterQuits);
}

int WaitContinue(Context& context) {
  return AnswersOf(context).Prompt(context, PromptKind::kContinue);
}

int WaitUpdateOrNoUpdate(Context& context) {
  return AnswersOf(context).Prompt(context, PromptKind::kUpdateOrNoUpdate);
}

int WaitContinueChangeDirOrQuit(Context& context) {
  return AnswersOf(context).Prompt(context,
                                   PromptKind::kContinueChangeDirOrQuit);
}

KeyCode WaitAnyKey(Context& context) {
  return static_cast<KeyCode>(
      AnswersOf(context).Prompt(context, PromptKind::kAnyKey));
}

// Zero and negative counts are passed on unchanged; Pause handles them.
void SleepSeconds(Context& context, int16_t n) {
  context.console->Pause(n, *context.clock);
}

}  // namespace install::ui
