// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of progent's options and the startup directory taken from -e.
#include "progent/command_line.h"

#include <gtest/gtest.h>

namespace progent {
namespace {

// Checks option reading, value limits and the startup directory, mostly through tables of cases
// run in a loop. The option cases compare the result and all three text fields, so they also show
// what state holds after a failure: "-gKept" before the unknown "-x" is kept, while "-pNever"
// after it is not read. The directory cases set the executable directly and so do not depend on
// option reading.
TEST(CommandLine, OptionsInEitherCaseLaterOnesWinOthersSkipped) {
  struct Case {
    std::vector<std::string> args;
    CommandLineResult result;
    std::string group, title, executable;
  } cases[] = {
      {{"progent"}, CommandLineResult::kTooFew, "", "", ""},
      {{"progent", "-gFonts", "-pClock", "-eC:\\A\\C.EXE"},
       CommandLineResult::kOk,
       "Fonts",
       "Clock",
       "C:\\A\\C.EXE"},
      {{"progent", "-GFonts", "-PClock", "-EC:\\A\\C.EXE"},
       CommandLineResult::kOk,
       "Fonts",
       "Clock",
       "C:\\A\\C.EXE"},
      {{"progent", "-gOne", "-GTwo"}, CommandLineResult::kOk, "Two", "", ""},
      {{"progent", "Fonts", "-pClock"},
       CommandLineResult::kOk,
       "",
       "Clock",
       ""},
      {{"progent", "-g"}, CommandLineResult::kOk, "", "", ""},
      {{"progent", "-gKept", "-xOther", "-pNever"},
       CommandLineResult::kUnknownOption,
       "Kept",
       "",
       ""},
      {{"progent", "-"}, CommandLineResult::kUnknownOption, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A fresh state for each case, so that an expected empty field cannot be filled by the case
    // before.
    ProgramState state;
    EXPECT_EQ(ReadCommandLine(c.args, &state), c.result);
    EXPECT_EQ(state.group_name, c.group);
    EXPECT_EQ(state.title, c.title);
    EXPECT_EQ(state.executable, c.executable);
  }
}

TEST(CommandLine, ValuesAreCutToTheirLimitsInCharacters) {
  ProgramState state;
  // 3 + 300 = 303 characters, which the limit of 256 cuts to "C:\" and 253 letters.
  std::string e = "C:\\" + std::string(300, 'E');
  ASSERT_EQ(ReadCommandLine({"progent", "-p" + std::string(61, 'p'),
                             "-g" + std::string(70, 'g'), "-e" + e},
                            &state),
            CommandLineResult::kOk);
  // One of the 61 letters is cut here, and ten of the 70 in the group name below.
  EXPECT_EQ(state.title, std::string(60, 'p'));
  EXPECT_EQ(state.group_name, std::string(60, 'g'));
  EXPECT_EQ(state.executable, e.substr(0, 256));
  // A character of several bytes is kept whole or not at all.
  EXPECT_EQ(CutCharacters(std::string(59, 'a') + "\xC3\xA9\xC3\xA9", 60),
            std::string(59, 'a') + "\xC3\xA9");
}

TEST(CommandLine, StartupDirectoryIsThePathBeforeTheLastBackslash) {
  struct Case {
    const char* executable;
    bool ok;
    const char* directory;
  } cases[] = {
      {"C:\\APP\\BIN\\APP.EXE", true, "C:\\APP\\BIN"},
      {"C:\\APP.EXE", true, "C:"},
      {"APP.EXE", false, ""},
      {"\\APP.EXE", false, ""},
      {"", false, ""},
      {"C:/APP/APP.EXE", false, ""},
  };
  // On failure the directory is expected to stay empty as constructed; a path with forward slashes
  // counts as having no directory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    ProgramState state;
    state.executable = c.executable;
    EXPECT_EQ(SetStartupDirectory(&state), c.ok);
    EXPECT_EQ(state.startup_directory, c.directory);
  }
}

}  // namespace
}  // namespace progent
