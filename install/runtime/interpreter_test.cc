// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the package interpreter and the main flow, over small control
// files run headless: which commands stop a package, what a stop or a full
// run leaves in the flags and definitions, the priority passes and the main
// menu. Every package marks its progress with SLEEP, so the pauses the clock
// is asked for are the trace of what ran.
#include "install/runtime/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/runtime/main_flow.h"
#include "install/testing/test_context.h"

namespace install {
namespace {

using host::console::Key;
using host::console::kKeyDown;
using host::console::kKeyEnter;
using host::console::kKeyF1;
using testing::Ended;
using testing::TestContext;

/// A clock that notes the length of every pause it is asked for.
class TraceClock : public host::clock::Clock {
 public:
  int32_t Seconds() override { return now_; }
  void WaitUntil(int32_t target) override {
    if (target <= now_) return;
    trace += (trace.empty() ? "" : " ") + std::to_string(target - now_);
    now_ = target;
  }
  std::string trace;

 private:
  int32_t now_ = 1000000000;
};

constexpr Key kQuit{'q', 0x10};

// Keys of the main menu, whose first item is the package Leave: mark the
// second item and leave the menu, or run Leave.
const std::vector<Key> kSecond = {kKeyDown, kKeyEnter, kKeyF1};
const std::vector<Key> kLeave = {kKeyEnter, kKeyF1};

std::vector<Key> Keys(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What every control file of the table begins with: the keys, the screens
// the stopping commands show, and Leave, the package that ends the main
// menu loop.
const char kPrelude[] =
    "KEY\n{\nCONTINUE,c\nQUIT,q\nCHANGE_DIR,d\n}\n"
    "SCREEN ASK\n{\nDirectory:\n}\n"
    "SCREEN SURE\n{\nSure?\n}\n"
    "SCREEN STOP\n{\nStopped\n}\n"
    "DEFINE APPDIR,C:\\APP\n"
    "DEFINE ROOT,C:\\\n"
    "DEFINE FAR,Q:\\\n"
    "PACKAGE Leave,Leave,0,NONE\n{\nEXIT\n}\n";

struct Expected {
  std::string name;
  std::string value;
  int assigned;  // -1: not looked at.
};

struct Case {
  const char* what;
  std::string control;  // After kPrelude.
  std::vector<Key> keys;
  std::string trace;  // The pauses, in order.
  int code;           // The exit code, 2 when the keys ran out.
  std::string done;   // Packages with the done bit, in list order.
  std::vector<Expected> definitions;
  int box_row = -1;     // Row of the top-left corner of the last menu box.
  std::string shows{};  // Text on the last screen.
};

class InterpreterTest : public ::testing::Test {
 protected:
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    TestContext t;
    TraceClock clock;
    t.context.clock = &clock;
    t.Write("c/install.ctl", std::string(kPrelude) + c.control);
    for (const Key& key : c.keys) t.console.Push(key);
    ASSERT_TRUE(LoadControlFile(t.context, "C:\\SETUP\\INSTALL.EXE"));
    int code;
    try {
      code = RunInstaller(t.context, nullptr);
    } catch (const Ended& end) {
      code = end.code;
    }
    EXPECT_EQ(clock.trace, c.trace);
    EXPECT_EQ(code, c.code);
    std::string done;
    for (script::Package* p = t.script().packages; p; p = p->next)
      if (p->flags & script::kDone) done += (done.empty() ? "" : " ") + p->name;
    EXPECT_EQ(done, c.done);
    for (const Expected& e : c.definitions) {
      script::Definition* d = script::FindDefinition(t.script(), e.name);
      ASSERT_NE(d, nullptr) << e.name;
      EXPECT_EQ(d->value, e.value) << e.name;
      if (e.assigned >= 0) {
        EXPECT_EQ(d->assigned, e.assigned) << e.name;
      }
    }
    if (c.box_row >= 0) {
      int row = -1;
      for (int r = 0; r < host::console::kRows && row < 0; ++r)
        for (int col = 0; col < host::console::kColumns; ++col)
          if (t.Ch(r, col) == 0xDA) row = r;
      EXPECT_EQ(row, c.box_row);
    }
    if (!c.shows.empty()) {
      std::string screen;
      for (int r = 0; r < host::console::kRows; ++r)
        screen += t.Chars(r, 0, host::console::kColumns) + "\n";
      EXPECT_NE(screen.find(c.shows), std::string::npos) << screen;
    }
  }
};

TEST_F(InterpreterTest, RunsStopsAndPasses) {
  const Case cases[] = {
      {"a package runs to its end and is done; blank and unknown lines "
       "pass",
       "PACKAGE P,P,1,NONE\n{\nSLEEP 1\nFONTS\n\nwhat is this\nSLEEP 2\n}\n",
       Keys({kSecond, kLeave}),
       "1 2",
       0,
       "P",
       {}},
      {"EXIT stops the package and ends the main menu loop",
       "PACKAGE P,P,1,NONE\n{\nSLEEP 1\nEXIT\nSLEEP 2\n}\n"
       "POST\n{\nSLEEP 9\n}\n",
       kSecond,
       "1 9",
       0,
       "",
       {}},
      {"EXIT in PRE ends before the main menu, without POST",
       "PRE\n{\nSLEEP 1\nEXIT\nSLEEP 2\n}\nPOST\n{\nSLEEP 9\n}\n",
       {},
       "1",
       0,
       "",
       {}},
      {"OK answered with QUIT stops the package; it can be marked again",
       "PACKAGE P,P,1,NONE\n{\nSLEEP 1\nOK\nSLEEP 2\n}\n",
       Keys({kSecond, {kQuit}, kSecond, {kKeyEnter}, kLeave}),
       "1 1 2",
       0,
       "P",
       {}},
      {"DIR answered with QUIT stops the package",
       "PACKAGE P,P,1,APPDIR\n{\nDIR APPDIR,ASK,SURE\nSLEEP 2\n}\n",
       Keys({kSecond, {kKeyEnter, kQuit}, kLeave}),
       "",
       0,
       "",
       {{"APPDIR", "C:\\APP", 0}}},
      {"FINDDIR answered with QUIT stops the package",
       "PACKAGE P,P,1,ROOT\n{\nFINDDIR ROOT,ASK,SURE\nSLEEP 2\n}\n",
       Keys({kSecond, {kKeyEnter, kQuit}, kLeave}),
       "",
       0,
       "",
       {{"ROOT", "C:\\", 0}}},
      {"CHKDIR without the space stops the package; with it, it does not",
       "PACKAGE P,P,1,NONE\n{\nCHKDIR FAR,STOP,0\nSLEEP 1\n"
       "CHKDIR FAR,STOP,1\nSLEEP 2\n}\n",
       Keys({kSecond, {kKeyEnter}, kLeave}),
       "1",
       0,
       "",
       {}},
      {"QUITFILENOTFOUND of a missing file stops the package",
       "PACKAGE P,P,1,NONE\n{\nQUITFILENOTFOUND APPDIR,NONE.TXT,STOP\n"
       "SLEEP 2\n}\n",
       Keys({kSecond, {kKeyEnter}, kLeave}),
       "",
       0,
       "",
       {}},
      {"a stop after DIR asks for the directory again next time",
       "PACKAGE P,P,1,APPDIR\n{\nDIR APPDIR,ASK,SURE\nOK\nSLEEP 2\n}\n",
       Keys({kSecond, {kKeyEnter, kKeyEnter, kQuit}, kLeave}),
       "",
       0,
       "",
       {{"APPDIR", "C:\\APP", 0}}},
      {"a stop after DIR keeps a directory chosen in an earlier run",
       "PACKAGE A,A,1,APPDIR\n{\nDIR APPDIR,ASK,SURE\n}\n"
       "PACKAGE B,B,1,APPDIR\n{\nDIR APPDIR,ASK,SURE\nOK\nSLEEP 2\n}\n",
       Keys({{kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyF1},
             {kKeyEnter, kKeyEnter, kQuit},
             kLeave}),
       "",
       0,
       "A",
       {{"APPDIR", "C:\\APP", 1}}},
      {"a package's destination becomes DEFAULTDIR, its name PACKAGE; "
       "without PRE and POST sections PACKAGE keeps the last name",
       "DEFINE DEST,C:\\FIRST\nDEFINE DEST,C:\\SECOND\n"
       "PACKAGE P,P,1,DEST\n{\nSLEEP 1\n}\n",
       Keys({kSecond, kLeave}),
       "1",
       0,
       "P",
       {{"DEFAULTDIR", "C:\\FIRST", 1}, {"PACKAGE", "Leave", 1}}},
      {"PRE and POST sections have the empty name",
       "PRE\n{\nSLEEP 1\n}\nPOST\n{\nSLEEP 9\n}\n",
       kLeave,
       "1 9",
       0,
       "",
       {{"PACKAGE", "", 1}, {"DEFAULTDIR", "\\", 0}}},
      {"passes from 9 down, in list order; a done package never runs again; "
       "a negative number never runs",
       "PACKAGE High,High,9,NONE\n{\nSLEEP 1\n}\n"
       "PACKAGE Low,Low,5,NONE\n{\nSLEEP 2\nSELPKG High\n}\n"
       "PACKAGE Never,Never,-1,NONE\n{\nSLEEP 3\n}\n"
       "PACKAGE Big,Big,12,NONE\n{\nSLEEP 4\n}\n",
       Keys({{kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter,
              kKeyDown, kKeyEnter, kKeyF1},
             kLeave}),
       "1 4 2",
       0,
       "High Low Big",
       {}},
      {"SLEEP pauses for the low 16 bits of its number, as a signed count",
       "PRE\n{\nSLEEP 65539\nSLEEP 40000\nSLEEP 65535\nSLEEP -5\nSLEEP 5\n}\n",
       kLeave,
       "3 5",
       0,
       "",
       {}},
      {"a line with both braces opens a block, and closes one",
       "PACKAGE P,P,1,NONE\n{ }\nSLEEP 4\nSLEEP 5 {}\nSLEEP 6\n}\n",
       Keys({kSecond, kLeave}),
       "4",
       0,
       "P",
       {}},
      {"the main menu's box starts at row 10, under the first MAINMENU",
       "SCREEN MAINMENU,2,0\n{\nFirst menu\n}\n"
       "SCREEN MAINMENU,2,0\n{\nSecond menu\n}\n",
       {},
       "",
       2,
       "",
       {},
       10,
       "First menu"},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace install
