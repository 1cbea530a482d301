// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the command parsers: the argument record each command line gives.
#include <gtest/gtest.h>

#include "install/script/arguments.h"
#include "install/testing/control_file.h"

namespace install::script {
namespace {

// Definitions and screens every body below can name.
const char kPrelude[] =
    "DEFINE DEST,C:\\APP\n"
    "DEFINE WINDIR,C:\\WINDOWS\n"
    "SCREEN ASK\n{\n}\n"
    "SCREEN SHOW\n{\n}\n"
    "SCREEN FAIL\n{\n}\n";

// Runs the parsers through the whole control file reader instead of calling them directly, so
// keyword lookup and block reading take part in each test. The records belong to the model in
// file_, so pointers from one Body call should not be used after the next one.
class Parsers : public ::testing::Test {
 protected:
  /// Reads a package named PKG with this body; returns its commands.
  std::vector<Command*> Body(const std::string& body) {
    // The prelude comes first because the parsers find only names that were read before the
    // command.
    file_.Read(std::string(kPrelude) + "PACKAGE PKG,Title,1,DEST\n{\n" + body +
               "}\n");
    // The prelude has no package, so the first one is PKG.
    Package* p = file_.script().packages;
    return p ? ListOf(p->commands) : std::vector<Command*>{};
  }
  /// The argument of the only command of this body, as T (none if another
  /// kind).
  template <typename T>
  const T* Only(const std::string& body) {
    auto commands = Body(body);
    // EXPECT instead of ASSERT, because an ASSERT can only return from a void function; the empty
    // case is handled below.
    EXPECT_EQ(commands.size(), 1u);
    return commands.empty() ? nullptr
                            : dynamic_cast<const T*>(commands[0]->argument);
  }
  // Def and Scr give the model's own records, so tests compare pointers and prove which record a
  // name led to.
  Definition* Def(const char* name) {
    return FindDefinition(file_.script(), name);
  }
  Screen* Scr(const char* name) { return FindScreen(file_.script(), name); }
  Package* Pkg() { return file_.script().packages; }

  TestControlFile file_;
};

TEST_F(Parsers, Spawn) {
  auto* a =
      Only<SpawnArgs>("SPAWN  $(DEST)\\setup.exe , -g$(GROUP) ,, -p x \n");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->executable, "$(DEST)\\setup.exe");
  // Three commas give three arguments; the empty field between two of them is kept, while blanks
  // around each field go.
  EXPECT_EQ(a->arguments, (std::vector<std::string>{"-g$(GROUP)", "", "-p x"}));
  a = Only<SpawnArgs>("SPAWN\n");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->executable, "");
  // Without text there is not even an empty argument.
  EXPECT_TRUE(a->arguments.empty());
}

// One set holds whole, short and blank disk lines with sub-blocks between them, to show which disk
// each sub-block reaches. The second set meets "}" before any "{" and so has no block.
TEST_F(Parsers, DisksBlock) {
  Body(
      "DISKS  Main , ignored\n"
      "{\n"
      "{\n# before any disk: belongs to nobody\nEXCEPT X\n}\n"
      " Disk 1 , LABEL1 , ask , show , more\n"
      "{\nEXCEPT OLD.TXT\n}\n"
      "{\n  except  README.TXT  \n#EXCEPT NOT.ME\nDIRMAKE SUB\nother "
      "line\nEXCEPTA \n}\n"
      "Disk 2,,missing\n"
      "short,line\n"
      "{\nEXCEPT LOST\n}\n"
      "\n"
      "#3,L3,ASK\n"
      "}\n"
      "DISKS Empty\n}\n");
  auto sets = ListOf(Pkg()->disks);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0]->name, "Main");
  EXPECT_EQ(sets[1]->name, "Empty");
  EXPECT_EQ(sets[1]->disks, nullptr);
  auto disks = ListOf(sets[0]->disks);
  // "short,line" has two fields and makes no disk, while "Disk 2,,missing" has three, one of them
  // empty, and does.
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0]->name, "Disk 1");
  EXPECT_EQ(disks[0]->label, "LABEL1");
  EXPECT_EQ(disks[0]->prompt_screen, Scr("ASK"));
  EXPECT_EQ(disks[0]->copy_screen, Scr("SHOW"));
  // Only the last sub-block counts; the kept text is trimmed to no less than
  // two characters.
  std::vector<std::string> patterns;
  for (ExceptEntry* e : ListOf(disks[0]->exceptions))
    patterns.push_back(e->pattern);
  // OLD.TXT went when the second sub-block began. There "#EXCEPT NOT.ME" is a comment, DIRMAKE
  // adds nothing, and "EXCEPTA " is EXCEPT followed by "A ".
  EXPECT_EQ(patterns, (std::vector<std::string>{"README.TXT", "A "}));
  EXPECT_EQ(disks[1]->label, "");
  // No screen is called "missing", yet the disk is kept.
  EXPECT_EQ(disks[1]->prompt_screen, nullptr);
  EXPECT_EQ(disks[1]->copy_screen, nullptr);
  EXPECT_EQ(disks[1]->exceptions,
            nullptr);  // Its sub-block came after a skipped line.
  // "#" marks a comment only inside a sub-block; on a disk line it is part of the name.
  EXPECT_EQ(disks[2]->name, "#3");
  EXPECT_EQ(disks[2]->copy_screen, nullptr);
  // Names match without regard to case.
  EXPECT_EQ(FindSourceDisk(sets[0]->disks, "disk 2"), disks[1]);
}

TEST_F(Parsers, CopyNamesAnEarlierSetWholeText) {
  auto commands = Body(
      "COPY main\n"
      "DISKS MAIN\n{\nD1,L1,ASK\n}\n"
      "COPY main\n"
      "COPY MAIN  \n"
      "COPY,MAIN\n"
      "DISKS NONE\n{\n}\n"
      "COPY NONE\n");
  // The DISKS blocks add sets to the package, not commands, so only the five COPY lines count.
  ASSERT_EQ(commands.size(), 5u);
  std::vector<const SourceDisk*> firsts;
  for (Command* c : commands) {
    EXPECT_EQ(c->code, kCopy);
    auto* a = dynamic_cast<const CopyArgument*>(c->argument);
    ASSERT_NE(a, nullptr);
    firsts.push_back(a->first);
  }
  SourceDisk* d1 = Pkg()->disks->disks;
  // In order: the set is not read yet; found; trailing blanks spoil the name; so does the leading
  // comma; the set NONE exists but has no disks.
  EXPECT_EQ(firsts, (std::vector<const SourceDisk*>{nullptr, d1, nullptr,
                                                    nullptr, nullptr}));
}

// The block mixes lines that name a disk, one that names an unknown disk and one that ends before
// the disk field. Each becomes an item, but only those with a known disk join a disk's chain.
TEST_F(Parsers, SelectItemsAttachAtTheHeadOfTheirDisk) {
  auto commands = Body(
      "DISKS SET\n{\nD1,L1,ASK\nD2,L2,ASK\n}\n"
      "SELECT1 set\n{\n"
      " A.EXE+B.EXE , App one , d1 , [fonts] ,  Arial=A.FON, x  \t\n"
      "*, All, D1\n"
      "C.EXE,Three,D2,[k]\n"
      "\n"
      "D.EXE,Four,nodisk,k,v\n"
      "E.EXE,Two fields\n"
      ",Empty files,D2,k,\n"
      "}\n");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]->code, kSelect1);
  auto* a = dynamic_cast<const SelectArgument*>(commands[0]->argument);
  ASSERT_NE(a, nullptr);
  auto items = ListOf(a->items);
  // Seven lines, of which the blank one makes no item.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0]->files, "A.EXE+B.EXE");
  EXPECT_EQ(items[0]->text, "App one");
  EXPECT_TRUE(items[0]->has_files);
  ASSERT_NE(items[0]->entries, nullptr);
  EXPECT_EQ(items[0]->entries->key, "[fonts]");
  // The comma inside the value does not end it.
  EXPECT_EQ(items[0]->entries->value, "Arial=A.FON, x  ");
  EXPECT_TRUE(items[0]->entries->has_value);
  EXPECT_EQ(items[0]->entries->next, nullptr);
  EXPECT_EQ(items[2]->entries->key, "[k]");
  // No comma follows the key here; in the last item one does, but with nothing after it. Both
  // count as no value.
  EXPECT_FALSE(items[2]->entries->has_value);
  // A line that starts with a comma is not blank: it makes an item with an empty files field.
  EXPECT_EQ(items[5]->files, "");
  EXPECT_TRUE(items[5]->has_files);
  EXPECT_FALSE(items[5]->entries->has_value);

  // Follows next_on_disk, the second list that a SELECT item is in, apart from the command's own
  // list.
  auto chain = [](SourceDisk* disk) {
    std::vector<SelectItem*> out;
    for (SelectItem* i = disk->items; i; i = i->next_on_disk) out.push_back(i);
    return out;
  };
  SourceDisk* d1 = Pkg()->disks->disks;
  SourceDisk* d2 = d1->next;
  // "*, All, D1" came after A.EXE and was put in front of it. D.EXE and E.EXE are in neither
  // chain.
  EXPECT_EQ(chain(d1), (std::vector<SelectItem*>{items[1], items[0]}));
  EXPECT_EQ(chain(d2), (std::vector<SelectItem*>{items[5], items[2]}));
}

TEST_F(Parsers, SelectWithoutSetOrBlock) {
  auto* a = Only<SelectArgument>("SELECT NOSUCH\n{\nA,Text,D1\n}\n");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->items, nullptr);
  // The set is unknown, so the item exists but belongs to no disk.
  EXPECT_EQ(a->items->next_on_disk, nullptr);
  a = Only<SelectArgument>("SELECT X\n}\n");  // The block is missing.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->items, nullptr);
}

TEST_F(Parsers, IniMenu) {
  auto* a = Only<IniMenuArgument>(
      "INIMENU windir, ask, NOSUCH\n{\n"
      "-,[lost],x\n"
      "Small fonts,[fonts],Small=S.FON\n"
      "-,[fonts], Tiny=T.FON,extra\n"
      "\n"
      "Large fonts,[fonts]\n"
      "-\n"
      "}\n");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->target, Def("WINDIR"));
  EXPECT_EQ(a->first, Scr("ASK"));
  // NOSUCH is no screen, which leaves the pointer null and the rest of the record whole.
  EXPECT_EQ(a->second, nullptr);
  auto items = ListOf(a->items);
  // The "-" line before the first item is dropped and the blank line is skipped, which leaves the
  // two font lines.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->text, "Small fonts");
  EXPECT_FALSE(items[0]->has_files);
  auto entries = ListOf(items[0]->entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->value, "Small=S.FON");
  // Everything after the key's comma is the value, further commas included.
  EXPECT_EQ(entries[1]->value, "Tiny=T.FON,extra");
  entries = ListOf(items[1]->entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0]->has_value);
  // A bare "-" still adds an entry, with an empty key.
  EXPECT_EQ(entries[1]->key, "");
}

TEST_F(Parsers, SelPkgFindsPackagesReadSoFar) {
  // Reads its own file instead of using Body, because it needs packages before and after the one
  // that holds the commands.
  file_.Read(std::string(kPrelude) +
             "PACKAGE FIRST,T,1,DEST\n{\n}\n"
             "PACKAGE PKG,T,1,DEST\n{\nSELPKG first\nSELPKG pkg\nSELPKG "
             "LAST\nSELPKG\n}\n"
             "PACKAGE LAST,T,1,DEST\n{\n}\n");
  auto packages = ListOf(file_.script().packages);
  ASSERT_EQ(packages.size(), 3u);
  std::vector<const Package*> named;
  for (Command* c : ListOf(packages[1]->commands)) {
    auto* a = dynamic_cast<const SelPkgArgument*>(c->argument);
    ASSERT_NE(a, nullptr);
    named.push_back(a->package);
  }
  // FIRST is complete and PKG is being read, so both are found in spite of the lower case. LAST
  // comes later, and the bare SELPKG names nothing.
  EXPECT_EQ(named, (std::vector<const Package*>{packages[0], packages[1],
                                                nullptr, nullptr}));
}

TEST_F(Parsers, DirectoryCommands) {
  auto commands = Body(
      "DIR dest,ASK,SHOW\nFINDDIR nosuch\nGETDRIVE DEST, WINDIR\n"
      "SETDIR  $(DEST)\\SUB , x\nSETDIR\n");
  ASSERT_EQ(commands.size(), 5u);
  auto* dir = dynamic_cast<const DirArgument*>(commands[0]->argument);
  ASSERT_NE(dir, nullptr);
  // DIR and FINDDIR give the same record type, so the code in the record is what tells them apart.
  EXPECT_EQ(dir->code, kDir);
  EXPECT_EQ(dir->target, Def("DEST"));
  EXPECT_EQ(dir->prompt, Scr("ASK"));
  EXPECT_EQ(dir->confirmation, Scr("SHOW"));
  auto* find = dynamic_cast<const DirArgument*>(commands[1]->argument);
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->code, kFindDir);
  // FINDDIR with an unknown definition keeps its record, with all lookups null.
  EXPECT_EQ(find->target, nullptr);
  EXPECT_EQ(find->prompt, nullptr);
  auto* drive = dynamic_cast<const GetDriveArgument*>(commands[2]->argument);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->source, Def("DEST"));
  EXPECT_EQ(drive->target, Def("WINDIR"));
  auto* setdir = dynamic_cast<const SetDirArgument*>(commands[3]->argument);
  ASSERT_NE(setdir, nullptr);
  // Text such as $(DEST) is stored as written; the parser does not expand it.
  EXPECT_EQ(setdir->path, "$(DEST)\\SUB");
  setdir = dynamic_cast<const SetDirArgument*>(commands[4]->argument);
  ASSERT_NE(setdir, nullptr);
  EXPECT_EQ(setdir->path, "");
}

TEST_F(Parsers, Assemble) {
  auto* a = Only<AssembleArgument>(
      "ASSEMBLE  big.dat , x\n{\n  part1  \n#part2\n\n}\n");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->target, "big.dat");
  std::vector<std::string> names;
  for (AssemblePiece* p = a->pieces; p; p = p->next) names.push_back(p->name);
  // Trailing blanks stay, "#" starts no comment here, and the empty line counts as a piece.
  EXPECT_EQ(names, (std::vector<std::string>{"part1  ", "#part2", ""}));
  // The "}" is used up by the search for a block, so the one that Body adds still closes the
  // package.
  a = Only<AssembleArgument>("ASSEMBLE\n}\n");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->target, "");
  EXPECT_EQ(a->pieces, nullptr);
}

TEST_F(Parsers, SleepKeepsTheNumberInTheCommand) {
  struct Case {
    const char* line;
    // 32 bits wide, as 70000 would not fit in 16.
    int32_t number;
  } cases[] = {{"SLEEP", 0},
               {"SLEEP 3,9", 3},
               {"SLEEP  -2", -2},
               {"SLEEP 70000", 70000},
               {"SLEEP x", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto commands = Body(std::string(c.line) + "\n");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->number, c.number);
    // SLEEP makes no argument record; text that is no number gives 0.
    EXPECT_EQ(commands[0]->argument, nullptr);
  }
}

TEST_F(Parsers, FileCommandsNeedTheirMinimumFields) {
  struct Case {
    const char* line;
    // Whether the line had enough fields for an argument record. The pairs sit on both sides of
    // each limit: for the QUITFILENOTFOUND lines, a blank after the last comma makes no third
    // field, but another comma does.
    bool made;
  } cases[] = {
      {"DELETE", false},
      {"DELETE DEST", true},
      {"RENAME DEST", false},
      {"RENAME DEST,A", true},
      {"MKDIR DEST", false},
      {"MKDIR DEST,SUB", true},
      {"FILEFOUND DEST", false},
      {"FILEFOUND DEST,F", true},
      {"FILENOTFOUND ,", false},
      {"FILENOTFOUND ,F", true},
      {"EXITFILENOTFOUND DEST,F", false},
      {"EXITFILENOTFOUND DEST,F,ASK", true},
      {"QUITFILENOTFOUND DEST,F,", false},
      {"QUITFILENOTFOUND DEST,F, ", false},
      {"QUITFILENOTFOUND DEST,F,,", true},
      {"CHKDIR DEST", false},
      {"CHKDIR DEST,FAIL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto commands = Body(std::string(c.line) + "\n");
    ASSERT_EQ(commands.size(), 1u);
    // The command itself is in the list either way; only its argument is missing.
    EXPECT_EQ(commands[0]->argument != nullptr, c.made);
  }
}

TEST_F(Parsers, FileCommandFields) {
  // The first DELETE line has a third field, "x", which the parser does not read.
  auto commands = Body(
      "DELETE dest , old.txt , x\n"
      "RENAME nosuch,A.TXT , B.TXT\n"
      "MKDIR DEST,SUB,hidden\n"
      "MKDIR DEST,SUB,Visible\n"
      "FILENOTFOUND DEST,F.TXT,ASK\n"
      "EXITFILENOTFOUND DEST,F.TXT,ASK,,FAIL\n"
      "CHKDIR DEST, FAIL, 1048576\n");
  ASSERT_EQ(commands.size(), 7u);
  auto* del = dynamic_cast<const DeleteArgument*>(commands[0]->argument);
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->directory, Def("DEST"));
  EXPECT_EQ(del->name, "old.txt");
  auto* ren = dynamic_cast<const RenameArgument*>(commands[1]->argument);
  ASSERT_NE(ren, nullptr);
  // An unknown definition does not drop the command, unlike too few fields.
  EXPECT_EQ(ren->directory, nullptr);
  EXPECT_EQ(ren->old_name, "A.TXT");
  EXPECT_EQ(ren->new_name, "B.TXT");
  auto* hidden = dynamic_cast<const MkdirArgument*>(commands[2]->argument);
  auto* plain = dynamic_cast<const MkdirArgument*>(commands[3]->argument);
  ASSERT_TRUE(hidden && plain);
  // "hidden" begins with h and sets the flag; "Visible" does not.
  EXPECT_EQ(hidden->hidden, 1);
  EXPECT_EQ(plain->hidden, 0);
  EXPECT_EQ(plain->name, "SUB");
  auto* test = dynamic_cast<const FileTestArgument*>(commands[4]->argument);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->screen, Scr("ASK"));
  auto* missing =
      dynamic_cast<const MissingFileArgument*>(commands[5]->argument);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->first, Scr("ASK"));
  // The empty field between the commas keeps its place, so FAIL lands in the third screen and not
  // the second.
  EXPECT_EQ(missing->second, nullptr);
  EXPECT_EQ(missing->third, Scr("FAIL"));
  auto* chk = dynamic_cast<const ChkdirArgument*>(commands[6]->argument);
  ASSERT_NE(chk, nullptr);
  EXPECT_EQ(chk->screen, Scr("FAIL"));
  EXPECT_EQ(chk->required, 1048576);
}

TEST_F(Parsers, WinUpdateAndWinDelete) {
  auto commands = Body(
      "DISKS SET\n{\nD1,L1,ASK\n}\n"
      "WINUPDATE WINDIR,SHOW,FAIL,set\n"
      "{\n"
      "  [fonts]  , Arial=ARIAL.FON;x, y  \t\r\n"
      "[hppcl,\n"
      "no comma\n"
      "\n"
      "}\n"
      "WINDELETE WINDIR,SHOW,FAIL,SET\n{\n[w],k=v\n}\n"
      "WINUPDATE NOSUCH\n}\n");
  ASSERT_EQ(commands.size(), 3u);
  auto* update = dynamic_cast<const IniCommandArgs*>(commands[0]->argument);
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->definition, Def("WINDIR"));
  EXPECT_EQ(update->progress, Scr("SHOW"));
  EXPECT_EQ(update->error, Scr("FAIL"));
  // The field "set" finds SET, and the record points at the set itself, not at its first disk as
  // COPY does.
  EXPECT_EQ(update->disk, Pkg()->disks);
  auto entries = ListOf(update->entries);
  // The blank line counts as an entry here, unlike in a SELECT or INIMENU block.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0]->key, "[fonts]");
  // Split at the first comma only: the later comma and the text after it stay in the value.
  EXPECT_EQ(entries[0]->value, "Arial=ARIAL.FON;x, y  ");
  EXPECT_TRUE(entries[0]->has_value);
  EXPECT_EQ(entries[1]->key, "[hppcl");
  // The comma after "[hppcl" has nothing behind it, which counts the same as the line without a
  // comma below.
  EXPECT_FALSE(entries[1]->has_value);
  EXPECT_EQ(entries[2]->key, "no comma");
  EXPECT_FALSE(entries[2]->has_value);
  EXPECT_EQ(entries[3]->key, "");
  auto* del = dynamic_cast<const IniCommandArgs*>(commands[1]->argument);
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->disk, nullptr);  // WINDELETE takes no disk set.
  ASSERT_NE(del->entries, nullptr);
  EXPECT_EQ(del->entries->value, "k=v");
  auto* bare = dynamic_cast<const IniCommandArgs*>(commands[2]->argument);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->definition, nullptr);
  // "}" came before any "{", so there are no entries, but the record was made before the block was
  // looked for.
  EXPECT_EQ(bare->entries, nullptr);
}

TEST_F(Parsers, AutoexecConfigAddMenu) {
  auto commands = Body(
      "AUTOEXEC ASK,SHOW,DEST,nosuch\n"
      "CONFIG ask\n"
      "CONFIG\n"
      "ADDMENU  My App , 259 , DEST , app.exe\n"
      "ADDMENU " +
      std::string(70, 'T') + "\n");
  ASSERT_EQ(commands.size(), 5u);
  auto* autoexec = dynamic_cast<const AutoexecArgs*>(commands[0]->argument);
  ASSERT_NE(autoexec, nullptr);
  EXPECT_EQ(autoexec->prompt, Scr("ASK"));
  EXPECT_EQ(autoexec->done, Scr("SHOW"));
  EXPECT_EQ(autoexec->first, Def("DEST"));
  // An unknown name in the last field leaves only that pointer null.
  EXPECT_EQ(autoexec->second, nullptr);
  auto* config = dynamic_cast<const ConfigArgument*>(commands[1]->argument);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->prompt, Scr("ASK"));
  config = dynamic_cast<const ConfigArgument*>(commands[2]->argument);
  ASSERT_NE(config, nullptr);
  // A CONFIG without a name still has its record.
  EXPECT_EQ(config->prompt, nullptr);
  auto* menu = dynamic_cast<const ProgramEntryArgs*>(commands[3]->argument);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title, "My App");
  // 259 needs more than one byte; cut to eight bits it would come out as 3.
  EXPECT_EQ(menu->category, 259);
  EXPECT_EQ(menu->directory, Def("DEST"));
  EXPECT_EQ(menu->executable, "app.exe");
  EXPECT_EQ(menu->group_number, 1);
  menu = dynamic_cast<const ProgramEntryArgs*>(commands[4]->argument);
  ASSERT_NE(menu, nullptr);
  // The 70 characters given are cut to the limit of 60, and the fields missing after them do not
  // drop the record.
  EXPECT_EQ(menu->title, std::string(60, 'T'));
  EXPECT_EQ(menu->directory, nullptr);
}

}  // namespace
}  // namespace install::script
