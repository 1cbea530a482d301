// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of key matching, the prompt loops and the timed pause.
#include "install/ui/prompts.h"

#include <gtest/gtest.h>

#include <vector>

#include "install/testing/test_context.h"

namespace install::ui {
namespace {

using host::console::Key;
using host::console::kKeyEnter;
using host::console::kKeyF2;
using host::console::kKeyPageDown;
using testing::TestContext;

// Feeds scripted keys to the prompts through a fake console and checks the result, the number of
// beeps and the keys left unread. BindAll gives a fresh TestContext the bindings of the
// table-driven test; bindings and keys must be in place before a prompt is called, because nothing
// can be typed while it runs. The later tests try MatchKey on single bindings and run SleepSeconds
// on the fake clock.
constexpr Key Char(char c) { return Key{static_cast<uint8_t>(c), 0}; }

// The bound letters are of mixed case, so the cases show folding both ways: a pressed 'C' meets a
// bound 'c', and a pressed 'q' meets a bound 'Q'.
void BindAll(TestContext& t) {
  t.Bind("CONTINUE", 'c');
  t.Bind("QUIT", 'Q');
  t.Bind("UPDATE", 'u');
  t.Bind("NOUPDATE", 'N');
  t.Bind("CHANGE_DIR", 'd');
}

TEST(Prompts, AnswerWithTheirKeysAndBeepAtOthers) {
  using PromptFn = int (*)(Context&);
  const PromptFn kOrQuit = WaitContinueOrQuit;
  const PromptFn kEnterQuits = WaitContinueOrQuitEnterQuits;
  const PromptFn kContinue = WaitContinue;
  const PromptFn kUpdate = WaitUpdateOrNoUpdate;
  const PromptFn kChangeDir = WaitContinueChangeDirOrQuit;
  struct Case {
    const char* what;
    PromptFn prompt;
    std::vector<Key> keys;
    int result;
    int beeps;
  } cases[] = {
      {"or-quit Enter", kOrQuit, {kKeyEnter}, 0, 0},
      {"or-quit c", kOrQuit, {Char('c')}, 0, 0},
      {"or-quit C", kOrQuit, {Char('C')}, 0, 0},
      {"or-quit q", kOrQuit, {Char('q')}, 1, 0},
      {"or-quit Page Down is Q", kOrQuit, {kKeyPageDown}, 1, 0},
      {"or-quit refuses", kOrQuit, {Char('x'), Char(' '), kKeyEnter}, 0, 2},
      {"or-quit F2 swallowed", kOrQuit, {kKeyF2, Char('Q')}, 1, 0},
      {"enter-quits Enter", kEnterQuits, {kKeyEnter}, 1, 0},
      {"enter-quits C", kEnterQuits, {Char('C')}, 0, 0},
      {"enter-quits q", kEnterQuits, {Char('q')}, 1, 0},
      {"continue Enter", kContinue, {kKeyEnter}, 13, 0},
      {"continue c", kContinue, {Char('c')}, 1, 0},
      {"continue refuses Q", kContinue, {Char('Q'), kKeyEnter}, 13, 1},
      {"update Enter", kUpdate, {kKeyEnter}, 1, 0},
      {"update U", kUpdate, {Char('U')}, 1, 0},
      {"update n", kUpdate, {Char('n')}, 0, 0},
      {"update refuses c", kUpdate, {Char('c'), Char('N')}, 0, 1},
      {"change-dir Enter", kChangeDir, {kKeyEnter}, 0, 0},
      {"change-dir c", kChangeDir, {Char('c')}, 0, 0},
      {"change-dir D", kChangeDir, {Char('D')}, 1, 0},
      {"change-dir q", kChangeDir, {Char('q')}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestContext t;
    BindAll(t);
    for (const Key& key : c.keys) t.console.Push(key);
    t.console.Push(Char('Q'));  // Left over when the prompt answers early.
    EXPECT_EQ(c.prompt(t.context), c.result);
    EXPECT_EQ(t.console.beeps(), c.beeps);
    // Just the spare Q may remain: 0 would mean that the prompt read past its answer, 2 or more
    // that it answered too early.
    EXPECT_EQ(t.console.pending(), 1u);
  }
}

TEST(Prompts, WithoutBindingsOnlyEnterAnswers) {
  TestContext t;
  // With no bindings, 'c' and 'q' are both refused, which gives the two beeps before Enter
  // answers.
  t.console.Type("cq");
  t.console.Push(kKeyEnter);
  EXPECT_EQ(WaitContinueOrQuit(t.context), 0);
  EXPECT_EQ(t.console.beeps(), 2);
}

TEST(Prompts, ContinueIsTestedBeforeQuit) {
  TestContext t;
  t.Bind("CONTINUE", 'x');
  t.Bind("QUIT", 'X');
  // 'x' fits both bindings once case is folded, so the result 0 shows that CONTINUE wins; QUIT
  // would give 1.
  t.console.Type("xx");
  EXPECT_EQ(WaitContinueOrQuit(t.context), 0);
  EXPECT_EQ(WaitContinueOrQuitEnterQuits(t.context), 0);
}

// '[' and '{' differ only in bit 0x20, as do '@' and '`', so folding by that bit alone would
// wrongly match them. Key -126 has the low byte 0x82 (256 - 126 = 130) and matches; -112 is 0x90
// and does not.
TEST(MatchKey, FoldsOnlyAsciiLetters) {
  struct Case {
    uint8_t bound;
    KeyCode key;
    int expected;
  } cases[] = {
      {'c', 'C', 1},   {'C', 'c', 1},
      {'c', 'd', 0},   {'Q', kPageDown, 1},
      {';', kF1, 1},   {'[', '{', 0},
      {'@', '`', 0},   {0x82, -126, 1},
      {0x82, -112, 0}, {'c', 'C' + 0x100, 1},  // Only the low byte counts.
      {0, 0, 0},  // A binding without a character matches nothing.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "bound " << int(c.bound) << " key " << c.key);
    TestContext t;
    t.Bind("CONTINUE", c.bound);
    EXPECT_EQ(MatchKey(t.context, "continue", c.key), c.expected);
  }
  TestContext t;
  EXPECT_EQ(MatchKey(t.context, "CONTINUE", 'c'), 0);
}

TEST(SleepSeconds, WaitsForTheClockToAdvance) {
  struct Case {
    int16_t n;
    int32_t waited;
  } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-5, 0}, {32767, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TestContext t;
    SleepSeconds(t.context, c.n);
    EXPECT_EQ(t.clock.waited(), c.waited);
  }
}

TEST(SleepSeconds, DoesNotOverflowNearTheEndOfTheClock) {
  TestContext t;
  // Leaves the clock one second short of INT32_MAX. The end of a ten-second pause cannot be held
  // in 32 bits, so the pause has to stop at the last value the clock can show.
  t.clock.Advance(INT32_MAX - t.clock.Seconds() - 1);
  SleepSeconds(t.context, 10);
  EXPECT_EQ(t.clock.Seconds(), INT32_MAX);
}

}  // namespace
}  // namespace install::ui
