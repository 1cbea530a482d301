// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of win.ini editing: the add and delete rules byte for byte, the
// HPPCL port rule, failed rewrites, and the three executors.
#include "install/sysconfig/ini_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "install/testing/test_context.h"

namespace install::sysconfig {
namespace {

using testing::Crlf;
using testing::TestContext;

// One edit of C:\win.ini: `add` picks IniAddLine or IniDeleteLine, the file starts as `before` and
// must end as `after`. Equal texts mean that the edit has to succeed and still change nothing.
struct EditCase {
  const char* name;
  bool add;
  const char* section;
  const char* text;
  std::string before;  // LF line ends; CR LF on disk
  std::string after;
};

// 200 characters exceed kIniLineCapacity, so such a line is read in more than one piece and must
// still come out as one line.
const std::string kLong(200, 'x');
// Lines about the 128-byte piece size of a line read: one that fills a piece
// exactly, one that goes past it, and a comment whose tail past it looks
// like a section header.
const std::string k127 = "k=" + std::string(125, 'x');
// 5 + 125 = 130 characters with the searched text at the front. A delete that worked piece by
// piece would drop the first piece and leave the last y's behind as a line of their own.
const std::string k130 = "foo=1" + std::string(125, 'y');
const std::string kBracketTail = ";" + std::string(126, 'a') + "[b]";

// An add looks for the section by its text alone: in "; about [fonts]" the comment line is taken
// as the header, so t=1 lands right below it and the real [fonts] further down stays untouched. An
// add also empties a line of blanks inside the section, while a delete keeps such a line as it is.
// An appended section gets an empty line before and after it, even in an empty file.
const EditCase kEditCases[] = {
    {"present in another letter case", true, "[fonts]", "Arial=ARIAL.FON",
     "[fonts]\narial=arial.fon\n", "[fonts]\narial=arial.fon\n"},
    {"present with more around it", true, "[fonts]", "Arial=ARIAL.FON",
     "[fonts]\nArial=ARIAL.FON;x\n[b]\n", "[fonts]\nArial=ARIAL.FON;x\n[b]\n"},
    {"added before the empty lines ending a section", true, "[fonts]", "c=3",
     "[fonts]\na=1\n\n\n[next]\nb=2\n", "[fonts]\na=1\nc=3\n\n\n[next]\nb=2\n"},
    {"absent section appended", true, "[fonts]", "t=1", "[a]\nx=1\n",
     "[a]\nx=1\n\n[fonts]\nt=1\n\n"},
    {"last section without empty lines", true, "[fonts]", "t=1",
     "[a]\nx=1\n[fonts]\ny=2\n", "[a]\nx=1\n[fonts]\ny=2\nt=1\n"},
    {"blank line inside the section written empty", true, "[fonts]", "t=1",
     "[fonts]\na=1\n   \nb=2\n", "[fonts]\na=1\n\nb=2\nt=1\n"},
    {"key=[value] starts the next section", true, "[fonts]", "t=1",
     "[fonts]\na=1\nk=[v]\nz=1\n", "[fonts]\na=1\nt=1\nk=[v]\nz=1\n"},
    {"; see [x] is a comment, not a header", true, "[fonts]", "t=1",
     "[fonts]\n; see [other]\n", "[fonts]\n; see [other]\nt=1\n"},
    {"first line holding the section text is the header", true, "[fonts]",
     "t=1", "; about [fonts]\n[a]\n[fonts]\nx=1\n",
     "; about [fonts]\nt=1\n[a]\n[fonts]\nx=1\n"},
    {"a comment holding the text does not count", true, "[fonts]", "t=1",
     "[fonts]\n  ;t=1\n", "[fonts]\n  ;t=1\nt=1\n"},
    {"last line without a line end", true, "[fonts]", "t=1", "[fonts]\na=1",
     "[fonts]\na=1\nt=1\n"},
    {"header without a line end", true, "[fonts]", "t=1", "[a]\n[fonts]",
     "[a]\n[fonts]\nt=1\n"},
    {"long lines pass through whole", true, "[fonts]", "t=1",
     "[a]\n" + kLong + "\n[fonts]\n" + kLong + "\n",
     "[a]\n" + kLong + "\n[fonts]\n" + kLong + "\nt=1\n"},
    {"empty file", true, "[fonts]", "t=1", "", "\n[fonts]\nt=1\n\n"},
    {"delete every matching line, comments and other sections kept", false,
     "[fonts]", "t=1",
     "[a]\nt=1\n[fonts]\nT=1\n;t=1\n  \nx t=1 y\nkeep\n[b]\nt=1\n",
     "[a]\nt=1\n[fonts]\n;t=1\n  \nkeep\n[b]\nt=1\n"},
    {"delete from an absent section", false, "[fonts]", "t=1", "[a]\nt=1\n",
     "[a]\nt=1\n"},
    {"delete after a line that fills a piece", false, "[s]", "foo=1",
     "[s]\n" + k127 + "\nfoo=1\nbar=2\n", "[s]\n" + k127 + "\nbar=2\n"},
    {"delete a line longer than a piece", false, "[s]", "foo=1",
     "[s]\n" + k130 + "\nbar=2\n", "[s]\nbar=2\n"},
    {"add after a last line that fills a piece", true, "[s]", "t=1",
     "[s]\n" + k127 + "\n", "[s]\n" + k127 + "\nt=1\n"},
    {"a bracket past the piece is no header", true, "[s]", "t=1",
     "[s]\n" + kBracketTail + "\nz=1\n",
     "[s]\n" + kBracketTail + "\nz=1\nt=1\n"},
};

// Runs each case on drives of its own, so no case sees the file of the one before. The result is
// compared as bytes, CR LF included.
TEST(IniEdit, RewritesByteForByte) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    host::drives::FileSystem& fs = t.drives;
    t.Write("c/win.ini", Crlf(c.before));
    bool ok = c.add ? IniAddLine(fs, "C:\\", c.section, c.text)
                    : IniDeleteLine(fs, "C:\\", c.section, c.text);
    // Success is also expected where there was nothing to change, such as a line already present
    // or a delete from an absent section.
    EXPECT_TRUE(ok);
    EXPECT_EQ(t.Read("c/win.ini"), Crlf(c.after));
    // With win.ini as the sole name left, the temporary file must have been renamed or removed.
    EXPECT_EQ(t.Names("c"), std::vector<std::string>{"win.ini"});
  }
}

TEST(IniEdit, FindTextAndSectionLines) {
  // The match starts at index 1, after the x, and covers "ARIAL=" in the other letter case. The
  // second "arial" has no "=" and could not match.
  EXPECT_EQ(FindText("xARIAL=arial", "arial="), 1u);
  EXPECT_EQ(FindText("abc", "abcd"), std::string::npos);
  EXPECT_EQ(FindText("a[b", "[B"), 1u);
  // The two bytes differ by 0x20, just as "A" and "a" do, so a fold that merely flipped that bit
  // would wrongly report a match at 0.
  EXPECT_EQ(FindText("\xC4x", "\xE4X"), std::string::npos);  // only A-Z fold

  // What counts is which comes first: "[a];b" is a header because its ";" follows the "[", while
  // "x;y[z]" is an ordinary line because its ";" precedes it.
  struct {
    const char* line;
    int kind;
  } cases[] = {
      {"[fonts]\n", 0},       {"k=[v]\n", 0}, {"[a];b\n", 0},
      {"; see [fonts]\n", 1}, {"a=1\n", 1},   {"x;y[z]\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TestContext t;
    host::drives::FileSystem& fs = t.drives;
    t.Write("c/f", c.line);
    std::unique_ptr<host::drives::File> file;
    // This must stop the test on failure, since the reader takes over the file on the next line.
    ASSERT_EQ(fs.OpenRead("C:\\f", &file), host::Error::kNone);
    host::textfile::TextReader reader(std::move(file));
    std::string line;
    EXPECT_EQ(ReadSectionLine(reader, &line), c.kind);
    // Each file holds a single line, so the second read has to meet the end of the file, whatever
    // kind the first line was.
    EXPECT_EQ(ReadSectionLine(reader, &line), -1);
  }
}

// A "/" at the end counts as a separator too, and a lone "\" is not doubled.
TEST(IniEdit, WinIniPathAddsOneSeparator) {
  EXPECT_EQ(WinIniPath("C:\\WINDOWS"), "C:\\WINDOWS\\win.ini");
  EXPECT_EQ(WinIniPath("C:\\WINDOWS\\"), "C:\\WINDOWS\\win.ini");
  EXPECT_EQ(WinIniPath("C:/WIN/"), "C:/WIN/win.ini");
  EXPECT_EQ(WinIniPath("\\"), "\\win.ini");
}

TEST(IniEdit, PrinterPortsAndHppclSections) {
  struct {
    const char* name;
    std::string devices;
    std::string ports;
  } cases[] = {
      {"two ports", "[devices]\nPCL / HP LaserJet=HPPCL,LPT1:,LPT2:\n",
       "LPT1:,LPT2:"},
      {"later line wins, comments ignored",
       "[devices]\nA=HPPCL,LPT1:\n;B=HPPCL,COM9:\nC=hppcl,COM1:\n", "COM1:"},
      {"no HPPCL line", "[devices]\nA=EPSON,LPT1:\n", ""},
      {"driver name at the end of the line", "[devices]\nA=HPPCL\n", ""},
      {"no [devices]", "[x]\nA=HPPCL,LPT1:\n", ""},
      {"section ends at the next header", "[devices]\n[x]\nA=HPPCL,LPT1:\n",
       ""},
  };
  // The ports are whatever follows the driver name and its comma, colons kept. A line that ends at
  // HPPCL therefore gives an empty list, as does a file without a matching line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    host::drives::FileSystem& fs = t.drives;
    t.Write("c/win.ini", Crlf(c.devices));
    EXPECT_EQ(FindPrinterPorts(fs, "C:\\"), c.ports);
  }

  TestContext t;
  host::drives::FileSystem& fs = t.drives;
  t.Write("c/win.ini", Crlf("[HPPCL,LPT1]\nold=1\n"));
  // The list splits into LPT1 and LPT2, with blanks and colons dropped. "[hppcl,LPT1]" matches the
  // existing section despite its case, so new=1 goes below old=1. "[hppcl,LPT2]" is absent and is
  // appended in the letter case given here.
  ApplyIniEntry(fs, " LPT1: , LPT2:", "C:\\", "[hppcl", "new=1");
  EXPECT_EQ(t.Read("c/win.ini"),
            Crlf("[HPPCL,LPT1]\nold=1\nnew=1\n\n[hppcl,LPT2]\nnew=1\n\n"));
  std::string before = t.Read("c/win.ini");
  // An HPPCL section is added once per port, so an empty list means no edit at all. The next call
  // has a port but no text, which also adds nothing.
  ApplyIniEntry(fs, "", "C:\\", "[HPPCL", "x=1");
  ApplyIniEntry(fs, "LPT1:", "C:\\", "[fonts]", "");
  EXPECT_EQ(t.Read("c/win.ini"), before);
}

TEST(IniEdit, FailedRewriteLeavesWinIniAndNoTemporaryFile) {
  const std::string text = Crlf("[fonts]\na=1\n");
  {
    SCOPED_TRACE("read-only win.ini");
    TestContext t;
    host::drives::FileSystem& fs = t.drives;
    t.Write("c/win.ini", text, 0, host::drives::kReadOnly);
    // A read-only win.ini cannot be replaced, so the edit fails with the old bytes in place.
    EXPECT_FALSE(IniAddLine(fs, "C:\\", "[fonts]", "b=2"));
    EXPECT_EQ(t.Read("c/win.ini"), text);
    EXPECT_EQ(t.Names("c"), std::vector<std::string>{"win.ini"});
  }
  // The old text is 14 bytes and the new one needs 19, so each budget runs out during the rewrite:
  // at once, inside the header line, and one byte short of the old text.
  for (int64_t budget : {0, 5, 13}) {
    SCOPED_TRACE("disk full after " + std::to_string(budget) + " bytes");
    TestContext t;
    host::drives::FileSystem& fs = t.drives;
    t.LeaveSpace(budget);
    t.Write("c/win.ini", text);
    EXPECT_FALSE(IniAddLine(fs, "C:\\", "[fonts]", "b=2"));
    EXPECT_EQ(t.Read("c/win.ini"), text);
    EXPECT_EQ(t.Names("c"), std::vector<std::string>{"win.ini"});
  }
  {
    SCOPED_TRACE("no win.ini");
    TestContext t;
    host::drives::FileSystem& fs = t.drives;
    // A missing win.ini is a failure even for a delete, and the attempt must not create one.
    EXPECT_FALSE(IniDeleteLine(fs, "C:\\", "[fonts]", "a=1"));
    EXPECT_TRUE(t.Names("c").empty());
  }
}

TEST(IniEdit, KeepsAttributesOfWinIni) {
  TestContext t;
  host::drives::FileSystem& fs = t.drives;
  t.Write("c/win.ini", Crlf("[fonts]\n"));
  ASSERT_EQ(fs.SetAttributes("C:\\win.ini", host::drives::kHidden),
            host::Error::kNone);
  // The rewrite puts a new file in place of the old, so the hidden attribute survives only if it
  // is carried over.
  ASSERT_TRUE(IniAddLine(fs, "C:\\", "[fonts]", "a=1"));
  host::drives::FileStatus status;
  ASSERT_EQ(fs.Stat("C:\\win.ini", &status), host::Error::kNone);
  EXPECT_EQ(status.attributes, host::drives::kHidden);
}

// The executors, with a hand-built script and a fake console and clock.
class IniCommands : public ::testing::Test {
 protected:
  IniCommands() {
    windir_ = t_.Define("WINDIR", "C:\\");
    // Both screens write to row 2, so Row(2) tells which of them was shown last.
    progress_ = t_.AddScreen("PROGRESS", 2, 0, {"Updating"});
    error_ = t_.AddScreen("NOINI", 2, 0, {"No win.ini"});
  }
  script::Store& Store() { return context_.state.script.store; }
  // Builds a chain from the inside out: Entry(a, Entry(b)) puts a before b. The nodes come from
  // the script store, so the tests never delete them.
  script::IniEntry* Entry(const char* key, const char* value,
                          script::IniEntry* next = nullptr) {
    script::IniEntry* e = Store().New<script::IniEntry>();
    e->key = key;
    e->value = value;
    e->has_value = true;
    e->next = next;
    return e;
  }
  // Leaves the item unlinked; a test sets `next` for a menu or `next_on_disk` for a disk.
  script::SelectItem* Item(bool selected, script::IniEntry* entries) {
    script::SelectItem* item = Store().New<script::SelectItem>();
    item->flags = selected ? script::kSelected : 0;
    item->entries = entries;
    return item;
  }
  std::string Row(int row) { return console_.screen().RowText(row); }
  std::string WinIni() { return t_.Read("c/win.ini"); }

  // Must stay ahead of the references below, which bind to its members: members are initialised in
  // the order of their declaration.
  TestContext t_;
  host::console::FakeConsole& console_ = t_.console;
  host::clock::FakeClock& clock_ = t_.clock;
  Context& context_ = t_.context;
  script::Definition* windir_;
  script::Screen* progress_;
  script::Screen* error_;
};

TEST_F(IniCommands, WinUpdateAddsSelectedDiskItemsThenTheBlock) {
  t_.Write("c/win.ini", Crlf("[devices]\nLJ=HPPCL,LPT1:\n[fonts]\n"));
  script::IniCommandArgs args;
  args.definition = windir_;
  args.progress = progress_;
  args.error = error_;
  args.entries = Entry("[fonts]", "block=1", Entry("[HPPCL", "port=1"));
  script::DiskSet set;
  script::SourceDisk disk1, disk2;
  set.disks = &disk1;
  disk1.next = &disk2;
  // Chains hold the newest item first.
  disk1.items = Item(true, Entry("[fonts]", "second=1"));
  // The chain on the first disk is second, unselected, first; the unselected item is passed over.
  disk1.items->next_on_disk = Item(false, Entry("[fonts]", "unselected=1"));
  disk1.items->next_on_disk->next_on_disk =
      Item(true, Entry("[fonts]", "first=1"));
  disk2.items = Item(true, Entry("[fonts]", "third=1"));
  args.disk = &set;

  RunWinUpdate(context_, &args);
  // Lines appear in the order the chains are walked: second and first from disk1, third from
  // disk2, then the block. The port comes from the [devices] line, which turns "[HPPCL" into
  // "[HPPCL,LPT1]".
  EXPECT_EQ(WinIni(),
            Crlf("[devices]\nLJ=HPPCL,LPT1:\n[fonts]\nsecond=1\n"
                 "first=1\nthird=1\nblock=1\n\n[HPPCL,LPT1]\nport=1\n\n"));
  EXPECT_EQ(Row(2), "Updating");
  EXPECT_EQ(clock_.waited(), 3);
  EXPECT_EQ(console_.reads(), 0);
}

TEST_F(IniCommands, NothingToDoOrNoWinIni) {
  script::IniCommandArgs args;
  args.definition = windir_;
  args.progress = progress_;
  args.error = error_;
  script::DiskSet set;
  script::SourceDisk disk;
  set.disks = &disk;
  disk.items = Item(false, Entry("[fonts]", "a=1"));
  args.disk = &set;
  {
    SCOPED_TRACE("WINUPDATE with nothing selected touches nothing");
    RunWinUpdate(context_, &args);
    // There is no win.ini yet, and still no error screen appears: without work the file is not
    // missed.
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(clock_.waited(), 0);
  }
  {
    SCOPED_TRACE("WINDELETE with an empty block still shows and pauses");
    t_.Write("c/win.ini", Crlf("[fonts]\n"));
    RunWinDelete(context_, &args);
    EXPECT_EQ(Row(2), "Updating");
    EXPECT_EQ(clock_.waited(), 3);
  }
  {
    SCOPED_TRACE("no win.ini: error screen and a wait for Enter");
    t_.Erase("c/win.ini");
    args.entries = Entry("[fonts]", "a=1");
    script::IniMenuArgument menu;
    menu.target = windir_;
    menu.first = progress_;
    menu.second = error_;
    menu.items = Item(true, Entry("[fonts]", "b=2"));
    // Runs the three executors through the same checks, each with an edit waiting to be made.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { RunWinUpdate(context_, &args); },
             [&] { RunWinDelete(context_, &args); },
             [&] { RunIniMenuUpdate(context_, &menu); }}) {
      console_.Push(host::console::kKeyEnter);
      // The fake clock adds up all waits and already holds the pause of the block above, so only
      // the difference counts.
      int waited = clock_.waited();
      run();
      EXPECT_EQ(clock_.waited(), waited);  // no edits, so no pause after them
      EXPECT_EQ(Row(2), "No win.ini");
      // The pushed Enter must have been consumed, which shows that the error screen waited for it.
      EXPECT_EQ(console_.pending(), 0u);
      EXPECT_TRUE(t_.Names("c").empty());
    }
  }
  {
    SCOPED_TRACE("no definition: error screen, nothing written");
    // With win.ini back in place, the missing definition is the one reason left for the error.
    t_.Write("c/win.ini", Crlf("[fonts]\n"));
    console_.Push(host::console::kKeyEnter);
    args.definition = nullptr;
    RunWinUpdate(context_, &args);
    EXPECT_EQ(WinIni(), Crlf("[fonts]\n"));
    EXPECT_EQ(console_.pending(), 0u);
  }
}

TEST_F(IniCommands, MenuUpdateRemovesBeforeItAdds) {
  t_.Write("c/win.ini", Crlf("[fonts]\nshared=1\nold=1\n"));
  script::IniMenuArgument args;
  args.target = windir_;
  args.first = progress_;
  args.second = error_;
  // The unselected item's lines go, the selected item's come back.
  args.items =
      Item(false, Entry("[fonts]", "shared=1", Entry("[fonts]", "old=1")));
  // Both items list shared=1. Adding before removing would lose it; the right order takes it out
  // and puts it back. The HPPCL entry has no effect, because without [devices] there are no ports.
  args.items->next =
      Item(true, Entry("[fonts]", "shared=1", Entry("[HPPCL", "x=1")));
  RunIniMenuUpdate(context_, &args);
  EXPECT_EQ(WinIni(), Crlf("[fonts]\nshared=1\n"));
  EXPECT_EQ(clock_.waited(), 3);

  // With nothing selected: progress screen only, no edits and no pause.
  args.items->next->flags = 0;
  RunIniMenuUpdate(context_, &args);
  // shared=1 now belongs to unselected items only and yet stays, so the removals are skipped along
  // with the additions.
  EXPECT_EQ(WinIni(), Crlf("[fonts]\nshared=1\n"));
  EXPECT_EQ(clock_.waited(), 3);
}

}  // namespace
}  // namespace install::sysconfig
