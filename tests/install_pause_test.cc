// SPDX-License-Identifier: GPL-3.0-or-later
// Headless runs: every pause leaves "PAUSE S" and the screen it shows in the
// transcript, between the frames of the key reads.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e.h"
#include "tests/pause_product.h"

namespace {

// PAUSES: Enter on the missing directory, then C:\WIN typed over it and
// confirmed; then "Leave".
const char kPauseKeys[] =
    "ENTER F1\n"
    "ENTER\n"
    "BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE BACKSPACE\n"
    "\"WIN\" ENTER\n"
    "ENTER\n"
    "END ENTER F1\n";

TEST(PauseFrames, EveryPauseShowsTheScreenAsItStands) {
  e2e::TempDir dir;
  pause_product::Lay(dir);
  e2e::Run run = e2e::RunInstall(dir, kPauseKeys, pause_product::Drives(dir));
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const struct {
    int seconds;
    std::vector<std::string> shown;  // texts on the screen during the pause
  } expected[] = {
      // The missing-directory screen over the prompt with the path typed.
      {3, {"No such directory", "Directory: C:\\NOWHERE"}},
      {3, {"Updating win.ini"}},
      {2, {"Resting a moment"}},
  };
  std::vector<e2e::PauseScreen> pauses = e2e::PauseScreens(run.screens);
  ASSERT_EQ(pauses.size(), std::size(expected)) << run.screens;
  for (size_t i = 0; i < pauses.size(); ++i) {
    SCOPED_TRACE("pause " + std::to_string(i));
    EXPECT_EQ(pauses[i].seconds, expected[i].seconds);
    for (const std::string& text : expected[i].shown)
      EXPECT_NE(pauses[i].screen.find(text), std::string::npos)
          << pauses[i].screen;
  }
  // The missing-directory screen is gone once its pause is over.
  std::vector<std::string> screens = e2e::SplitScreens(run.screens);
  int shown = 0;
  for (const std::string& screen : screens)
    if (screen.find("No such directory") != std::string::npos) ++shown;
  EXPECT_EQ(shown, 1);

  // The frame of a pause follows its PAUSE line at once and numbers on from
  // the frames before it: the transcript stays one sequence of screens.
  std::istringstream in(run.screens);
  std::string line, previous;
  int number = 0, pause_lines = 0;
  while (std::getline(in, line)) {
    if (previous.rfind("PAUSE ", 0) == 0) {
      ++pause_lines;
      EXPECT_EQ(line.rfind("=== screen ", 0), 0u) << "after " << previous;
    }
    if (line.rfind("=== screen ", 0) == 0) {
      EXPECT_EQ(line.rfind("=== screen " + std::to_string(++number) + " ", 0),
                0u)
          << line;
    }
    previous = line;
  }
  EXPECT_EQ(pause_lines, 3);
  // The FINDDIR beep comes before its pause.
  EXPECT_NE(run.screens.find("BEEP\nPAUSE 3\n=== screen "), std::string::npos);
}

}  // namespace
