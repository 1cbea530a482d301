// SPDX-License-Identifier: GPL-3.0-or-later
// Line diffs of system-file versions, and taking them back over texts that
// were edited by hand in between.
#include "install/record/line_diff.h"

#include <gtest/gtest.h>

namespace install::record {
namespace {

// Checks that diffs have the expected number of edits and that undoing them restores the old text,
// both on the untouched new text and after changes by hand. Most tests start from this ten-line
// text, diff it against a variant and pass the edits to UndoEdits, watching the list of skipped
// indices as well as the result. The last test builds texts long enough to pass the comparison
// limit.
const char kWinIni[] =
    "[windows]\r\nload=\r\nrun=\r\n\r\n[Desktop]\r\nPattern=(None)\r\n"
    "Wallpaper=(None)\r\n\r\n[Extensions]\r\ncrd=cardfile.exe ^.crd\r\n";

// Undone, the edits give the old text back; made again in it, the new one.
TEST(LineDiff, UndoingTheDiffGivesTheOldTextBack) {
  struct Case {
    const char* what;
    std::string old_text, new_text;
    size_t edits;
    std::vector<std::string> sections;  // where each edit's lines are
  } cases[] = {
      {"line added in a section",
       kWinIni,
       "[windows]\r\nload=\r\nrun=\r\n\r\n[Desktop]\r\nPattern=(None)\r\n"
       "Wallpaper=(None)\r\nTileWallpaper=0\r\n\r\n[Extensions]\r\n"
       "crd=cardfile.exe ^.crd\r\n",
       1,
       {"[Desktop]"}},
      {"line changed and section appended",
       kWinIni,
       "[windows]\r\nload=sample.exe\r\nrun=\r\n\r\n[Desktop]\r\n"
       "Pattern=(None)\r\nWallpaper=(None)\r\n\r\n[Extensions]\r\n"
       "crd=cardfile.exe ^.crd\r\n[Sample]\r\nLanguage=English\r\n",
       2,
       {"[windows]", "[Sample]"}},
      {"lines removed",
       kWinIni,
       "[windows]\r\nload=\r\nrun=\r\n\r\n[Extensions]\r\n"
       "crd=cardfile.exe ^.crd\r\n",
       1,
       {"[Desktop]"}},
      {"from nothing", "", "[Sample]\r\nLanguage=English\r\n", 1, {"[Sample]"}},
      {"to nothing", kWinIni, "", 1, {"[windows]"}},
      {"no final line end", "a\nb", "a\nc\nb", 1, {""}},
      {"unchanged", kWinIni, kWinIni, 0, {}},
      {"CONFIG.SYS lines",
       "FILES=20\r\nBUFFERS=10\r\n",
       "FILES=30\r\nBUFFERS=10\r\nDEVICE=C:\\SAMPLE\\SAMPLE.SYS\r\n",
       2,
       {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LineEdit> edits = DiffLines(c.old_text, c.new_text);
    EXPECT_EQ(edits.size(), c.edits);
    std::vector<std::string> sections;
    for (const LineEdit& e : edits) sections.push_back(SectionOf(e));
    EXPECT_EQ(sections, c.sections);
    std::vector<size_t> skipped;
    EXPECT_EQ(UndoEdits(c.new_text, edits, &skipped), c.old_text);
    EXPECT_TRUE(skipped.empty());
    std::string made;
    EXPECT_TRUE(ApplyEdits(c.old_text, edits, &made));
    EXPECT_EQ(made, c.new_text);
    // Not the text they were made from: its lines are not where they were.
    if (!edits.empty() && !edits[0].removed.empty()) {
      EXPECT_FALSE(ApplyEdits("x\n" + c.old_text.substr(1), edits, &made));
    }
  }
}

TEST(LineDiff, EditsNameTheirSectionAndKeepLinesThatStayed) {
  std::string new_text =
      "[windows]\r\nload=\r\nrun=\r\n\r\n[Desktop]\r\nPattern=(None)\r\n"
      "Wallpaper=sample.bmp\r\n\r\n[Extensions]\r\ncrd=cardfile.exe ^.crd\r\n";
  std::vector<LineEdit> edits = DiffLines(kWinIni, new_text);
  ASSERT_EQ(edits.size(), 1u);
  // The section is the whole line as it stands in the new text, line end included.
  EXPECT_EQ(edits[0].section, "[Desktop]\r\n");
  // Counted from 0 and including the blank line: [windows] is 0, [Desktop] is 4 and Wallpaper= is
  // 6.
  EXPECT_EQ(edits[0].at, 6u);
  EXPECT_EQ(edits[0].removed, std::vector<std::string>{"Wallpaper=(None)\r\n"});
  EXPECT_EQ(edits[0].added,
            std::vector<std::string>{"Wallpaper=sample.bmp\r\n"});
}

TEST(LineDiff, HandEditsAfterwardsAreKept) {
  std::string installed =
      "[windows]\r\nload=sample.exe\r\nrun=\r\n\r\n[Desktop]\r\n"
      "Pattern=(None)\r\nWallpaper=(None)\r\n\r\n[Extensions]\r\n"
      "crd=cardfile.exe ^.crd\r\n[Sample]\r\nLanguage=English\r\n";
  std::vector<LineEdit> edits = DiffLines(kWinIni, installed);
  ASSERT_EQ(edits.size(), 2u);

  // A line added by hand above both edits moves them; both are still taken
  // back and the hand's line stays.
  std::vector<size_t> skipped;
  // The extra line moves the edits from 1 and 10 to 2 and 11. Their computed positions no longer
  // match, so this exercises the search for a single match elsewhere.
  EXPECT_EQ(UndoEdits("; mine\r\n" + installed, edits, &skipped),
            "; mine\r\n" + std::string(kWinIni));
  EXPECT_TRUE(skipped.empty());

  // The installed load= line changed by hand: that edit is left alone, the
  // other is taken back.
  std::string changed = installed;
  // The 15 characters are exactly "load=sample.exe"; the line end after them stays, so only the
  // content of the line differs.
  changed.replace(changed.find("load=sample.exe"), 15, "load=other.exe");
  // UndoEdits adds to the vector without emptying it, so it is cleared between calls.
  skipped.clear();
  std::string undone = UndoEdits(changed, edits, &skipped);
  // Index 0 is the load= edit. Its added line is found nowhere, while the later edit has its own
  // context and does not depend on it.
  EXPECT_EQ(skipped, std::vector<size_t>{0});
  EXPECT_NE(undone.find("load=other.exe"), std::string::npos);
  EXPECT_EQ(undone.find("[Sample]"), std::string::npos);
}

TEST(LineDiff, LongTextsGiveOneEditThatStillUndoes) {
  std::string old_text, new_text;
  for (int i = 0; i < 3000; ++i) {
    old_text += "key" + std::to_string(i) + "=old\n";
    new_text += "key" + std::to_string(i) + (i % 2 ? "=new\n" : "=old\n");
  }
  std::vector<LineEdit> edits = DiffLines(old_text, new_text);
  EXPECT_EQ(edits.size(), 1u);
  std::vector<size_t> skipped;
  EXPECT_EQ(UndoEdits(new_text, edits, &skipped), old_text);
  std::string made;
  EXPECT_TRUE(ApplyEdits(old_text, edits, &made));
  EXPECT_EQ(made, new_text);
}

TEST(LineDiff, EditsWhoseLinesRepeatAreTakenBackAtTheirOwnPlaces) {
  // One rewrite adds the same line to three sections alike; a later change
  // below them all keeps the edits' places. Each edit's lines stand at more
  // than one place, so only its recorded place, reached by undoing the
  // edits last to first, tells which lines are its own.
  std::string old_text = "[b]\nx=1\n\n[c]\nx=1\n\n[d]\nx=1\n\n[e]\nz=9\n";
  std::string new_text =
      "[b]\nx=1\ny=2\n\n[c]\nx=1\ny=2\n\n[d]\nx=1\ny=2\n\n[e]\nz=9\n";
  std::vector<LineEdit> edits = DiffLines(old_text, new_text);
  ASSERT_EQ(edits.size(), 3u);
  std::string later = new_text;
  later.replace(later.find("z=9"), 3, "z=10");
  std::string expected = old_text;
  expected.replace(expected.find("z=9"), 3, "z=10");
  std::vector<size_t> skipped;
  EXPECT_EQ(UndoEdits(later, edits, &skipped), expected);
  EXPECT_TRUE(skipped.empty());
}

}  // namespace
}  // namespace install::record
