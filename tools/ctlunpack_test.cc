// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of ctlpack and ctlunpack: the built binaries are run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Runs the built programs through a shell in a fresh temporary directory for each test and checks
// exit status, messages and files. The fixture makes the directory with an "out" below it, Tool
// runs one command there, and Write and Read prepare and inspect files by names relative to it.
// TearDown removes the whole tree, so tests share no files.
struct ToolRun {
  int exit_code;
  std::string output;  // stdout and stderr together
};

// Needs CTL_BIN in the environment. It has to be an absolute path, because the shell changes into
// the temporary directory before it starts the program.
class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = getenv("CTL_BIN");
    ASSERT_NE(bin, nullptr) << "CTL_BIN must name the build's bin directory";
    bin_ = bin;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ctlunpack_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/out");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // args starts with the program's name and is parsed by the shell, so a file name with a space
  // needs quotes inside it.
  ToolRun Tool(const std::string& args) {
    std::string command = "cd " + dir_ + " && " + bin_ + "/" + args + " 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    // The output is read to its end before pclose, so a program that prints more than the pipe
    // holds is not left blocked.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
      run.output.append(buffer, n);
    int status = pclose(pipe);
    // -1 stands for a command that did not exit normally, and so matches none of the statuses
    // expected here.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  void Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the contents are in the
    // file before a tool is run.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string bin_, dir_;
};

TEST_F(ToolsTest, PackAndUnpackKeepContentsNameAndDate) {
  Write("notes.txt", "some notes\r\nsome more notes\r\n");
  ASSERT_EQ(system(("touch -d @1000000000 " + dir_ + "/notes.txt").c_str()), 0);
  // The text is 29 bytes, so blocks of 8 give four of them, the last with 5 bytes; the test thus
  // covers joining blocks and a short final one.
  ToolRun pack = Tool("ctlpack -s 8 notes.txt notes.cmp");
  ASSERT_EQ(pack.exit_code, 0) << pack.output;
  ToolRun unpack = Tool("ctlunpack -d out notes.cmp");
  ASSERT_EQ(unpack.exit_code, 0) << unpack.output;
  EXPECT_EQ(Read("out/NOTES.TXT"), Read("notes.txt"));
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/out/NOTES.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  // Without -d the current directory receives the file.
  ASSERT_EQ(Tool("ctlunpack notes.cmp").exit_code, 0);
  // The input and its expansion differ only in letter case, so the test relies on a case-sensitive
  // file system.
  EXPECT_EQ(Read("NOTES.TXT"), Read("notes.txt"));
}

TEST_F(ToolsTest, BadFilesAreNamedAndTheRestStillExpanded) {
  Write("good.txt", "good");
  ASSERT_EQ(Tool("ctlpack good.txt good.cmp").exit_code, 0);
  Write("plain.txt", "not compressed at all");
  std::string damaged = Read("good.cmp");
  // Flipping bits near the end changes the byte whatever it was and leaves the signature alone, so
  // the damage is found by the expander and not by the header check.
  damaged[damaged.size() - 3] ^= 0x55;
  Write("damaged.cmp", damaged);
  // good.cmp stands last to show that three failures do not stop the run. damaged.cmp is a copy of
  // it and stores the same name, so a partial out/GOOD.TXT must be replaceable without -f.
  ToolRun run =
      Tool("ctlunpack -d out plain.txt damaged.cmp missing.cmp good.cmp");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("plain.txt: not a compressed file"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("damaged.cmp: the compressed file is damaged"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("missing.cmp: No such file"), std::string::npos)
      << run.output;
  EXPECT_EQ(Read("out/GOOD.TXT"), "good");
}

TEST_F(ToolsTest, UnpackNeverWritesOverItsInput) {
  // Compressed files named as their own stored name, in the directory they
  // expand into: given, implied, or reached through another spelling.
  Write("notes.txt", std::string(5000, 'n'));
  ASSERT_EQ(Tool("ctlpack notes.txt out/NOTES.TXT").exit_code, 0);
  ASSERT_EQ(Tool("ctlpack notes.txt NOTES.TXT").exit_code, 0);
  // Both files were packed from the same input with the same options, so this one copy serves for
  // comparing all three cases.
  const std::string packed = Read("NOTES.TXT");
  const struct {
    const char* args;
    const char* input;
  } cases[] = {
      {"ctlunpack -d out out/NOTES.TXT", "out/NOTES.TXT"},
      {"ctlunpack NOTES.TXT", "NOTES.TXT"},
      {"ctlunpack -d ./out/ out/../out/NOTES.TXT", "out/NOTES.TXT"},
  };
  for (const auto& c : cases) {
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args << ": " << run.output;
    EXPECT_NE(run.output.find("expands to itself"), std::string::npos)
        << c.args << ": " << run.output;
    EXPECT_EQ(Read(c.input), packed) << c.args;
  }
  // The other inputs of the run are still expanded.
  ToolRun run = Tool("ctlunpack -f -d out NOTES.TXT out/NOTES.TXT");
  // The first input replaces out/NOTES.TXT with the expanded text. When the second is reached it
  // is that plain text, no longer a compressed file, so it fails and the status is 1 although the
  // expansion succeeded.
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(Read("out/NOTES.TXT"), Read("notes.txt"));
}

TEST_F(ToolsTest, UsageErrorsAreReported) {
  Write("bad name.txt", "x");
  ToolRun run = Tool("ctlpack 'bad name.txt' x.cmp");
  EXPECT_NE(run.exit_code, 0);
  // The parser accepts this name; the refusal comes from packing, since the default stored name is
  // taken from the input.
  EXPECT_NE(run.output.find("cannot store the name"), std::string::npos)
      << run.output;
  EXPECT_NE(Tool("ctlpack").exit_code, 0);
  EXPECT_EQ(Tool("ctlunpack --help").exit_code, 0);
}

// -d makes its directory, parents included; a file that is there already
// stays as it is unless -f is given; every failure is told in words.
TEST_F(ToolsTest, UnpackMakesItsDirectoryAndKeepsWhatIsThere) {
  Write("notes.txt", "the notes");
  ASSERT_EQ(Tool("ctlpack notes.txt notes.cmp").exit_code, 0);
  // Neither "new" nor "deeper" exists yet, and the trailing slash must not change the path.
  ToolRun made = Tool("ctlunpack -d new/deeper/ notes.cmp");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  EXPECT_EQ(Read("new/deeper/NOTES.TXT"), "the notes");

  Write("new/deeper/NOTES.TXT", "mine");
  ToolRun kept = Tool("ctlunpack -d new/deeper notes.cmp");
  EXPECT_EQ(kept.exit_code, 1);
  EXPECT_NE(kept.output.find("new/deeper/NOTES.TXT exists"), std::string::npos)
      << kept.output;
  EXPECT_EQ(Read("new/deeper/NOTES.TXT"), "mine");
  ToolRun forced = Tool("ctlunpack -f -d new/deeper notes.cmp");
  EXPECT_EQ(forced.exit_code, 0) << forced.output;
  EXPECT_EQ(Read("new/deeper/NOTES.TXT"), "the notes");

  // The second case checks only the start of the message, leaving the system's reason open. The
  // third ends in "(" because that reason must follow.
  const struct {
    const char* args;
    const char* told;
  } failures[] = {
      {"ctlunpack -d notes.txt notes.cmp", "notes.txt: not a directory"},
      {"ctlunpack -d notes.txt/sub notes.cmp", "notes.txt/sub: "},
      {"ctlunpack -f -d blocked notes.cmp",
       "notes.cmp: the output file cannot be created ("},
  };
  // A directory in the place of the output file passes the test for existing files thanks to -f,
  // and then makes creating the file fail.
  std::filesystem::create_directories(dir_ + "/blocked/NOTES.TXT");
  for (const auto& c : failures) {
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args << ": " << run.output;
    EXPECT_NE(run.output.find(c.told), std::string::npos)
        << c.args << ": " << run.output;
    // The word would show that a bare number was printed in place of an explanation.
    EXPECT_EQ(run.output.find("status"), std::string::npos)
        << c.args << ": " << run.output;
  }
  EXPECT_EQ(Read("notes.txt"), "the notes");
}

// -v tells both sizes; a file that grows when packed is stored all the same,
// with a warning, -v or not.
TEST_F(ToolsTest, PackTellsSizesAndWarnsWhenTheOutputGrows) {
  Write("notes.txt", std::string(5000, 'n'));
  // The bytes come from a linear congruential generator with a fixed seed, so each run packs the
  // same data. The multiplication wraps modulo 2^32, and the top byte is used because the low bits
  // of such a generator repeat quickly.
  std::string noise(3000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  Write("noise.bin", noise);

  ToolRun small = Tool("ctlpack -v notes.txt notes.cmp");
  EXPECT_EQ(small.exit_code, 0) << small.output;
  // The expected size is read from the file just written, so the test does not depend on how well
  // the packer compresses.
  EXPECT_NE(
      small.output.find("notes.txt: 5000 bytes -> notes.cmp: " +
                        std::to_string(Read("notes.cmp").size()) + " bytes"),
      std::string::npos)
      << small.output;
  EXPECT_EQ(small.output.find("warning"), std::string::npos) << small.output;

  ToolRun grown = Tool("ctlpack noise.bin noise.cmp");
  EXPECT_EQ(grown.exit_code, 0) << grown.output;
  // The warning depends on the output being larger, so this is asserted before the message is
  // looked for.
  ASSERT_GT(Read("noise.cmp").size(), noise.size());
  EXPECT_NE(grown.output.find("ctlpack: warning: noise.cmp ("),
            std::string::npos)
      << grown.output;
  EXPECT_NE(grown.output.find("is larger than noise.bin (3000 bytes)"),
            std::string::npos)
      << grown.output;
}

}  // namespace
