// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the control file reader: sections, headers, brace blocks, line
// pieces and the package-body keyword table.
#include "install/script/reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "install/script/fields.h"
#include "install/script/parsers.h"
#include "install/testing/control_file.h"

namespace install::script {
namespace {

// Checks how ReadControlFile turns control file text into the lists of a Script. Most tests pass
// literal text to TestControlFile::Read, which writes it to a temporary file and reads it into a
// new Script, whose records are then walked in file order with ListOf. Table tests use a fresh
// file for each case, so that the records of one case cannot show up in the next. BodyOf wraps
// package-body lines in a complete PACKAGE block, and one test drives LineSource directly to
// compare its pieces and brace flags.
std::vector<std::string> DefinitionNames(const Script& script) {
  std::vector<std::string> out;
  for (Definition* d : ListOf(script.definitions)) out.push_back(d->name);
  return out;
}

// The order counts as well as the names: the tests compare the whole list, so a built-in that
// moves or a stray extra definition makes them fail.
const std::vector<std::string> kBuiltinNames = {
    "PACKAGE", "DEFAULTDIR", "DISK", "UPDATEPATH", "DRIVE", "VERSION"};

// The path with ".none" added names no file, so the result is 0, yet the built-ins, PRE and POST
// must be there. PRE has `named` false until a PRE header is read.
TEST(Reader, MissingFileStillGivesBuiltins) {
  TestControlFile file;
  Script script;
  EXPECT_EQ(ReadControlFile(file.files(), file.path() + ".none", &script), 0);
  EXPECT_EQ(DefinitionNames(script), kBuiltinNames);
  ASSERT_NE(script.pre, nullptr);
  ASSERT_NE(script.post, nullptr);
  EXPECT_FALSE(script.pre->named);
}

TEST(Reader, CommentsOnlyGiveTheEmptyModel) {
  TestControlFile file;
  ASSERT_EQ(file.Read("# nothing\n\nstray words\n#DEFINE X,1\n"), 1);
  Script& s = file.script();
  EXPECT_EQ(DefinitionNames(s), kBuiltinNames);
  // In the order of kBuiltinNames, so PACKAGE starts as "NONE" and VERSION as "?". These are only
  // starting values, which is why `assigned` is still 0.
  const char* values[] = {"NONE", "\\", " ", " ", "A:", "?"};
  int i = 0;
  for (Definition* d : ListOf(s.definitions)) {
    EXPECT_EQ(d->value, values[i++]);
    EXPECT_EQ(d->assigned, 0);
  }
  EXPECT_EQ(s.keys, nullptr);
  EXPECT_EQ(s.screens, nullptr);
  EXPECT_EQ(s.packages, nullptr);
  EXPECT_EQ(s.pre->commands, nullptr);
  EXPECT_EQ(s.post->commands, nullptr);
}

// The name is trimmed and found without regard to case, while the value is everything after the
// first comma, with its blanks and further commas. The keyword needs no blank behind it, so
// DEFINEWINDIR defines WINDIR.
TEST(Reader, DefineLines) {
  struct Case {
    const char* line;
    const char* lookup;
    const char* value;  // Value found by the lookup; none when null.
  } cases[] = {
      {"DEFINE NOTE, some text, more", "NOTE", " some text, more"},
      {"DEFINEWINDIR,C:\\WIN", "windir", "C:\\WIN"},
      {"  define  Target  ,C:\\APP  ", "TARGET", "C:\\APP  "},
      {"DEFINE ALONE  ", "ALONE", ""},
      {"define drive,C:", "DRIVE", "A:"},  // The built-in stands first.
      {"DEFINE ,empty name", "", "empty name"},
      {"DEFINE \xe4x,1", "\xc4X", nullptr},  // Only A to Z fold.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestControlFile file;
    // The exact comparison of the value below also proves that the CR LF added here does not end
    // up in it.
    file.Read(std::string(c.line) + "\r\n");
    Definition* d = FindDefinition(file.script(), c.lookup);
    if (!c.value) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value, c.value);
  }
}

TEST(Reader, FirstDefinitionOfANameWins) {
  TestControlFile file;
  file.Read("DEFINE TARGET,C:\\APP\nDEFINE TARGET,D:\\APP\n");
  EXPECT_EQ(FindDefinition(file.script(), "target")->value, "C:\\APP");
  // Six built-ins and both TARGET lines make 8. The second TARGET stays in the list and is merely
  // hidden, because the lookup takes the first match.
  EXPECT_EQ(ListOf(file.script().definitions).size(), 8u);
}

// KEYS and KEY blocks add to one list, and text after the keyword is ignored. In " CONTINUE , c ,
// x" the name and key are trimmed and the third field is dropped. A line without a comma, or with
// nothing after it, gives key 0.
TEST(Reader, KeyBlocks) {
  TestControlFile file;
  file.Read(
      "KEYS ignored\n{\n CONTINUE , c , "
      "x\nQUIT\n\nUPDATE,\n}\nKEY\n{\nNOUPDATE,n\n");
  auto keys = ListOf(file.script().keys);
  // Four bindings come from the first block (CONTINUE, QUIT, the blank line, UPDATE) and one from
  // the second.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0]->name, "CONTINUE");
  EXPECT_EQ(keys[0]->key, 'c');
  EXPECT_EQ(keys[1]->name, "QUIT");
  EXPECT_EQ(keys[1]->key, 0);
  EXPECT_EQ(keys[2]->name, "");  // A blank line is a binding too.
  EXPECT_EQ(keys[3]->key, 0);
  EXPECT_EQ(keys[4]->name, "NOUPDATE");  // Unterminated block keeps its lines.
  EXPECT_EQ(FindKey(file.script(), "quit"), keys[1]);
}

// Row and column count only as a pair: "HELLO,5" leaves both 0, while "HELLO,5,7" sets 5 and 7. A
// number ends at the first character that does not belong to it, so "12x" is 12, and it wraps to
// 16 bits: 70000 - 65536 = 4464.
TEST(Reader, ScreenHeaders) {
  struct Case {
    const char* header;
    const char* name;
    int row, column;
  } cases[] = {
      {"HELLO,5", "HELLO", 0, 0},
      {"HELLO,5,7", "HELLO", 5, 7},
      {"HELLO  , -3 ,\t12x,9", "HELLO", -3, 12},
      {"HELLO,,", "HELLO", 0, 0},
      {"HELLO,70000,1", "HELLO", 4464, 1},
      {"TWO WORDS", "TWO WORDS", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TestControlFile file;
    file.Read(std::string("SCREEN ") + c.header + "\n{\n}\n");
    Screen* screen = file.script().screens;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->name, c.name);
    EXPECT_EQ(screen->row, c.row);
    EXPECT_EQ(screen->column, c.column);
    EXPECT_EQ(screen->next, nullptr);
  }
}

// In screen A the opening line and "Press Enter }" only mark the block, so their words are lost.
// An opening brace inside the block does not nest, and one closing line is enough to end it.
TEST(Reader, BraceBlockRules) {
  TestControlFile file;
  file.Read(
      "SCREEN A\n"
      "skipped before the brace\n"
      "text { after the brace is ignored\n"
      "   leading blanks kept  \n"
      "a { inside is a line\n"
      "Press Enter }\n"
      "SCREEN B\n"
      "}\n"                    // A closing line first: no block.
      "{\n"                    // Outside any block: skipped.
      "SCREEN C\n{\nlast\n");  // Open at the end: what was read stays.
  auto screens = ListOf(file.script().screens);
  ASSERT_EQ(screens.size(), 3u);
  std::vector<std::string> lines;
  for (ScreenLine* l : ListOf(screens[0]->lines)) lines.push_back(l->text);
  EXPECT_EQ(lines, (std::vector<std::string>{"   leading blanks kept  ",
                                             "a { inside is a line"}));
  EXPECT_EQ(screens[1]->lines, nullptr);
  ASSERT_NE(screens[2]->lines, nullptr);
  EXPECT_EQ(screens[2]->lines->text, "last");
}

// Header fields are split at the first three commas, and whatever follows the third is taken whole
// as the destination name. A destination that matches no definition read so far leaves the pointer
// null but does not drop the package.
TEST(Reader, PackageHeaders) {
  TestControlFile file;
  file.Read(
      "DEFINE BASEDIR,C:\\BASE\n"
      "PACKAGE  Base , Base files , 5 , basedir \n{\n}\n"
      "PACKAGE P2,Title, with comma?,7,BASEDIR {\n{\n}\n"
      "PACKAGE P3,T,70000,LATER\n{\n}\n"
      "DEFINE LATER,x\n"
      "PACKAGE " +
      std::string(40, 'N') + ",T," + std::string(35, '0') +
      "9,BASEDIR,x\n"
      "{\n}\n"
      "PACKAGE P5,T,-3,BASEDIR\n");  // No block at all.
  auto packages = ListOf(file.script().packages);
  ASSERT_EQ(packages.size(), 5u);
  EXPECT_EQ(packages[0]->name, "Base");
  EXPECT_EQ(packages[0]->title, "Base files");
  EXPECT_EQ(packages[0]->number, 5);
  EXPECT_EQ(packages[0]->destination, FindDefinition(file.script(), "BASEDIR"));
  EXPECT_EQ(packages[0]->flags, 0);
  // The title stops at its comma; the fourth field keeps commas and braces.
  EXPECT_EQ(packages[1]->title, "Title");
  // The extra comma makes " with comma?" the number field, which reads as 0, and pushes the 7 into
  // the fourth field.
  EXPECT_EQ(packages[1]->number, 0);
  EXPECT_EQ(packages[1]->destination,
            nullptr);  // "7,BASEDIR {" is no definition.
  EXPECT_EQ(packages[2]->number, 4464);
  EXPECT_EQ(packages[2]->destination, nullptr);  // Defined only further down.
  EXPECT_EQ(packages[3]->name, std::string(31, 'N'));
  // The field is 35 zeros and a 9, 36 characters; the cut drops the last five, the 9 among them.
  EXPECT_EQ(packages[3]->number,
            0);  // The number field is cut to 31 characters.
  EXPECT_EQ(packages[3]->destination, nullptr);  // "BASEDIR,x".
  EXPECT_EQ(packages[4]->number, -3);
  EXPECT_EQ(packages[4]->commands, nullptr);
  EXPECT_EQ(FindPackage(file.script(), "base"), packages[0]);
}

// Three fields are too few for a package, so no record is made and the lines meant as its body are
// read as top-level lines.
TEST(Reader, ShortPackageHeaderIsIgnoredAndItsBlockReadOutside) {
  TestControlFile file;
  file.Read(
      "SCREEN PREPARING\n{\nx\n}\n"
      "PRE\n{\nCLS\n}\n"
      "PACKAGE BASE,Base files,5\n"
      "{\n"
      "PREPARING\n"
      "DEFINE INSIDE,1\n"
      "}\n");
  Script& s = file.script();
  EXPECT_EQ(s.packages, nullptr);
  // PREPARING began a PRE section, which emptied PRE; the DEFINE line came
  // before any brace and the "}" left that PRE without a block.
  EXPECT_TRUE(s.pre->named);
  EXPECT_EQ(s.pre->commands, nullptr);
  EXPECT_EQ(FindDefinition(s, "INSIDE"), nullptr);
}

// A second PRE header empties the section before its own block is read, so CLS is gone instead of
// standing before FONTS. The word after PRE is not kept as a name, and the POST block in between
// is untouched.
TEST(Reader, LaterPreReplacesEarlier) {
  TestControlFile file;
  file.Read("PRE\n{\nCLS\n}\nPOST\n{\nOK\n}\nPRE x\n{\nFONTS\nEXIT\n}\n");
  auto pre = ListOf(file.script().pre->commands);
  ASSERT_EQ(pre.size(), 2u);
  EXPECT_EQ(pre[0]->code, kFonts);
  EXPECT_EQ(pre[1]->code, kExit);
  EXPECT_EQ(file.script().pre->name, "");
  ASSERT_NE(file.script().post->commands, nullptr);
  EXPECT_EQ(file.script().post->commands->code, kOk);
}

TEST(Reader, LongLinesComeInPieces) {
  TestControlFile file;
  // Each piece of at most 127 characters is handled as a line of its own. Filler of exactly that
  // length therefore puts DEFINE at the start of the next piece, where it counts as a header.
  std::string filler(127, 'x');
  file.Read(filler +
            "DEFINE SPLIT,1\n"
            "SCREEN S\n{\n" +
            std::string(127, 'a') + "\n" + std::string(200, 'b') + "\n}\n");
  EXPECT_NE(FindDefinition(file.script(), "SPLIT"), nullptr);
  auto lines = ListOf(file.script().screens->lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->text,
            std::string(127, 'a'));  // Read whole with its line feed.
  EXPECT_EQ(lines[1]->text, std::string(127, 'b'));
  EXPECT_EQ(lines[2]->text, std::string(73, 'b'));
}

TEST(Reader, TextModeBytes) {
  TestControlFile file;
  file.Read(std::string(
      "SCREEN S\r\n{\r\nline\r\nlone\rcr\r\nnul\0after\nend\r\n}\x1a"
      "DEFINE HIDDEN,1\n",
      56));
  // A CR LF pair leaves no CR in the text, but a CR with no line feed after it is an ordinary
  // character and stays.
  auto lines = ListOf(file.script().screens->lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]->text, "line");
  EXPECT_EQ(lines[1]->text, "lone\rcr");
  EXPECT_EQ(lines[2]->text, "nul");  // A NUL ends the line's text.
  EXPECT_EQ(lines[3]->text, "end");
  EXPECT_EQ(FindDefinition(file.script(), "HIDDEN"), nullptr);  // After Ctrl-Z.
}

// Every line length from 0 to 200 with a brace at every position, and a NUL
// at every position before a closing brace: each piece of a line reports the
// braces of its own text, up to a NUL, and a NUL cuts the text.
TEST(LineSource, SeesEveryBraceAndNulWhereverItStands) {
  struct Line {
    std::string bytes;
    std::vector<std::string> pieces;  // What Next gives, in kMaxLine pieces.
  };
  std::vector<Line> lines;
  // Lengths up to 200 carry the braces across the border between the first and second piece. A
  // length L gives one blank line, 2L lines with a brace and, from L = 2 on, L - 1 lines with a
  // NUL: 60301 lines in all.
  for (size_t length = 0; length <= 200; ++length) {
    const std::string blanks(length, ' ');
    std::vector<std::string> variants = {blanks};
    for (size_t at = 0; at < length; ++at) {
      for (char c : {'{', '}'}) {
        std::string with = blanks;
        with[at] = c;
        variants.push_back(with);
      }
      // The last byte is reserved for the closing brace, so the NUL must stand before it. When
      // both fall in one piece the brace is cut off and must not be reported; with the NUL at 10
      // and the brace at 199, the brace lies in the second piece and still counts.
      if (at + 1 < length) {
        std::string nul = blanks;
        nul[at] = '\0';
        nul[length - 1] = '}';
        variants.push_back(nul);
      }
    }
    for (const std::string& bytes : variants) {
      Line line{bytes, {}};
      // The check for start == 0 gives an empty line its one empty piece, since Next reports such
      // a line too.
      for (size_t start = 0; start == 0 || start < length; start += kMaxLine)
        line.pieces.push_back(bytes.substr(start, kMaxLine));
      lines.push_back(line);
    }
  }
  TestControlFile file;
  std::string all;
  for (const Line& line : lines) all += line.bytes + "\r\n";
  file.Write(all);
  std::unique_ptr<host::drives::File> handle;
  ASSERT_EQ(file.files().OpenRead(file.path(), &handle), host::Error::kNone);
  // The source takes over the handle, and all lines are read through it in one pass, so one piece
  // too many or too few would shift everything after it.
  LineSource source(std::move(handle));
  std::string_view got;
  for (const Line& line : lines) {
    for (const std::string& piece : line.pieces) {
      const std::string text = piece.substr(0, piece.find('\0'));
      // A lambda, because gtest evaluates a streamed message only when the assertion fails;
      // passing lines do not pay for building it.
      auto where = [&] {
        return ::testing::Message() << "line of " << line.bytes.size()
                                    << " bytes, piece \"" << text << "\"";
      };
      ASSERT_TRUE(source.Next(&got)) << where();
      ASSERT_EQ(got, text) << where();
      // The flags describe the piece that Next gave last, so they are compared before it is called
      // again.
      ASSERT_EQ(source.opens(), text.find('{') != std::string::npos) << where();
      ASSERT_EQ(source.closes(), text.find('}') != std::string::npos)
          << where();
    }
  }
  EXPECT_FALSE(source.Next(&got));
}

// A closing line the length of a scanned word must still close its block.
TEST(Reader, ClosingLineAfterSixteenBlanksEndsTheScreen) {
  TestControlFile file;
  file.Read("SCREEN S\n{\ninside\n" + std::string(16, ' ') +
            "}\nDEFINE AFTER,1\n");
  auto lines = ListOf(file.script().screens->lines);
  // If the brace were missed, its line and the DEFINE line would become screen text as well, and
  // AFTER would not be defined.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->text, "inside");
  EXPECT_NE(FindDefinition(file.script(), "AFTER"), nullptr);
}

// Puts `body` into package P, between screen INTRO above and screen LATER below, so that a body
// line can name a screen that is already known or one that is not. Each line of `body` needs its
// own line feed, because the closing brace is appended directly. The result is empty when no
// package was made.
std::vector<Command*> BodyOf(TestControlFile& file, const std::string& body) {
  file.Read("SCREEN INTRO\n{\n}\nPACKAGE P,T,1,X\n{\n" + body +
            "}\nSCREEN LATER\n{\n}\n");
  Package* p = file.script().packages;
  return p ? ListOf(p->commands) : std::vector<Command*>{};
}

// A keyword must end where the word ends: a comma, tab, control character or 0x7F ends it, but a
// letter or byte 0x80 does not, so "OKAY" is not OK. Longer keywords must win over their
// beginnings, as SELECT1 over SELECT. A "#" is a comment only when alone or followed by a blank.
TEST(Reader, CommandKeywords) {
  struct Case {
    std::string line;
    int16_t code;  // -1: no Command at all.
  } cases[] = {
      {"# note", -1},
      {"#", -1},
      {"#note", kUnknown},
      {"", kUnknown},
      {"  \t", kUnknown},
      {"frobnicate", kUnknown},
      {"cls", kCls},
      {"  FONTS", kFonts},
      {"OKAY", kUnknown},
      {"OK,x", kOk},
      {"OK\tx", kOk},
      {"EXIT\x01", kExit},
      {"EXIT\x7f", kExit},
      {"EXIT\x80", kUnknown},
      {"SELECT1 S\n{\n}", kSelect1},
      {"SELECT S\n{\n}", kSelect},
      {"EXITFILENOTFOUND D,F,S", kExitFileNotFound},
      {"QUITFILENOTFOUND D,F,S", kQuitFileNotFound},
      {"FILENOTFOUND D,F", kFileNotFound},
      {"FINDDIR D", kFindDir},
      {"RESETDIR", kResetDir},
      {"INTRO", kScreenCommand},
      {"  intro", kScreenCommand},
      {"INTRO ", kUnknown},  // Trailing blanks are part of the name.
      {"LATER", kUnknown},   // Defined further down.
      {"DISKS D\n{\n}", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestControlFile file;
    auto commands = BodyOf(file, c.line + "\n");
    if (c.code < 0) {
      EXPECT_TRUE(commands.empty());
      continue;
    }
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->code, c.code);
    if (c.code == kScreenCommand) {
      // INTRO is the first screen in the file, hence the head of the list.
      EXPECT_EQ(commands[0]->screen, file.script().screens);
    }
    if (c.code == kUnknown || c.code == kCls || c.code == kOk ||
        c.code == kExit) {
      EXPECT_EQ(commands[0]->argument, nullptr);
    }
  }
}

TEST(Reader, EveryBodyLineButCommentsAndDisksIsACommand) {
  TestControlFile file;
  auto commands = BodyOf(file, "CLS\n\n# c\nDISKS D\n{\n}\nwhat\nOK\n");
  // CLS, the blank line, "what" and OK remain; the DISKS block goes to the package's own list of
  // disks instead.
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0]->code, kCls);
  EXPECT_EQ(commands[1]->code, kUnknown);
  EXPECT_EQ(commands[2]->code, kUnknown);
  EXPECT_EQ(commands[3]->code, kOk);
  ASSERT_NE(file.script().packages->disks, nullptr);
  EXPECT_EQ(file.script().packages->disks->name, "D");
  EXPECT_EQ(file.script().packages->disks->next, nullptr);
}

TEST(Reader, NestedBlockClosesOnlyItself) {
  TestControlFile file;
  auto commands = BodyOf(file, "ASSEMBLE T\n{\na\n}\nCLS\n");
  // If the inner brace also ended the package body, CLS would be read outside it and only ASSEMBLE
  // would remain.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1]->code, kCls);
}

TEST(Reader, SurvivesHostileInput) {
  std::string junk;
  // A fixed seed gives the same junk on each run, so a failure can be repeated. The top byte is
  // used because the low bits of such a generator repeat after short periods.
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    junk.push_back(static_cast<char>(x >> 24));
  }
  std::string unterminated =
      "PACKAGE A,B,C,D\n{\nSELECT X\n{\nDISKS Y\n{\n{\nWINUPDATE\n{\n";
  // Nothing is asked of the resulting records, only that reading ends and returns 1. The two long
  // runs have no line feed, so they reach the reader as thousands of full pieces.
  for (const std::string& bytes : {junk, unterminated, std::string(300000, '{'),
                                   std::string(300000, '\0')}) {
    TestControlFile file;
    EXPECT_EQ(file.Read(bytes), 1);
  }
}

}  // namespace
}  // namespace install::script
