// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the menu engine: layout, paging, cursor movement, marks, and the
// selection commands.
#include "install/ui/menus.h"

#include <gtest/gtest.h>

#include <vector>

#include "install/script/arguments.h"
#include "install/testing/test_context.h"

namespace install::ui {
namespace {

using host::console::Key;
using host::console::kKeyDown;
using host::console::kKeyEnd;
using host::console::kKeyEnter;
using host::console::kKeyF1;
using host::console::kKeyHome;
using host::console::kKeyLeft;
using host::console::kKeyPageDown;
using host::console::kKeyPageUp;
using host::console::kKeyRight;
using host::console::kKeyUp;
using testing::TestContext;

constexpr uint8_t kPointer = 0x10;
constexpr uint8_t kBullet = 0x07;

class MenuTest : public ::testing::Test {
 protected:
  // Items named "Item 00", "Item 01", ... (7 characters).
  script::SelectItem* Items(int n) {
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i)
      texts.push_back("Item " + std::string(i < 10 ? "0" : "") +
                      std::to_string(i));
    return Items(texts);
  }
  script::SelectItem* Items(const std::vector<std::string>& texts) {
    script::SelectItem* first = nullptr;
    script::SelectItem** tail = &first;
    items_.clear();
    for (const std::string& text : texts) {
      auto* item = t_.script().store.New<script::SelectItem>();
      item->text = text;
      item->has_files = true;
      item->files = "FILE.DAT";
      items_.push_back(item);
      *tail = item;
      tail = &item->next;
    }
    return first;
  }
  void Keys(std::initializer_list<Key> keys) {
    for (const Key& key : keys) t_.console.Push(key);
  }
  KeyCode Run(script::SelectItem* list, int multiple = 1) {
    t_.console.Push(kKeyF1);  // Ends the menu if the keys before did not.
    return RunMenu(t_.context, list, 10, -1, 0, multiple);
  }
  bool Marked(int i) { return script::Selected(items_[i]->flags); }
  // Whether the pointer (and the hardware cursor) is at the cell before (row,
  // column).
  void ExpectCursorAt(int row, int text_column) {
    EXPECT_EQ(t_.Ch(row, text_column - 1), kPointer);
    EXPECT_EQ(t_.CursorRow(), row);
    EXPECT_EQ(t_.CursorColumn(), text_column - 1);
  }

  TestContext t_;
  std::vector<script::SelectItem*> items_;
};

TEST_F(MenuTest, LaysOutColumnsPagesAndCentring) {
  struct Case {
    const char* what;
    int count;
    int long_text;  // Length of item 0's text, 0 to keep "Item 00".
    int left, height, width;
    int last_row, last_column;  // Where the last item of page 0 stands.
  } cases[] = {
      // One column: left (80 - 9) / 2 = 35, text from 37.
      {"nine items", 9, 0, 35, 11, 11, 19, 37},
      // Two columns wide, all ten in the first: left (80 - 18) / 2 = 31.
      {"ten items", 10, 0, 31, 12, 18, 20, 33},
      {"eleven items", 11, 0, 31, 12, 18, 11, 41},
      {"twenty-one items", 21, 0, 31, 12, 18, 20, 41},
      // Up to 38 characters two columns fit: left (80 - 80) / 2 = 0.
      {"a 38-character item", 11, 38, 0, 12, 80, 11, 41},
      // A 39-character text keeps one column: left (80 - 41) / 2 = 19.
      {"a 39-character item", 10, 39, 19, 12, 43, 20, 21},
      // Widest 20: left (80 - 22) / 2 = 29, box 29..52, texts from 31.
      {"widest 20", 3, 20, 29, 5, 24, 13, 31},
      // Texts are cut to 63 characters: left (80 - 65) / 2 = 7.
      {"a 70-character item", 2, 70, 7, 4, 67, 12, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t_.Fill('x');
    script::SelectItem* list = Items(c.count);
    if (c.long_text) items_[0]->text = std::string(c.long_text, 'L');
    EXPECT_EQ(Run(list), kF1);
    int bottom = 10 + c.height - 1, right = c.left + c.width - 1;
    EXPECT_EQ(t_.Ch(10, c.left), 0xDA);
    EXPECT_EQ(t_.Ch(10, right), 0xBF);
    EXPECT_EQ(t_.Ch(bottom, c.left), 0xC0);
    EXPECT_EQ(t_.Ch(bottom, right), 0xD9);
    if (right + 1 < host::console::kColumns) {
      EXPECT_EQ(t_.Ch(10, right + 1), 'x');
    }
    EXPECT_EQ(t_.Ch(bottom + 1, c.left), 'x');
    // Ten rows a column; the last item stands in the second column when
    // there are two.
    int last = std::min(c.count, c.last_column > c.left + 2 ? 20 : 10) - 1;
    if (last > 0) {
      EXPECT_EQ(t_.Chars(c.last_row, c.last_column, 7), items_[last]->text);
    }
    if (c.long_text > 63) {
      EXPECT_EQ(t_.Chars(11, 9, 63), std::string(63, 'L'));
      EXPECT_NE(t_.Ch(11, 9 + 63), 'L');
    }
    ExpectCursorAt(11, c.left + 2);
  }
}

TEST_F(MenuTest, TwentyOneItemsPageAndLandOnTheirItems) {
  script::SelectItem* list = Items(21);
  Keys({kKeyEnd});
  Run(list);
  // Page 1 holds item 20 alone; the rest of the page was blanked.
  EXPECT_EQ(t_.Chars(11, 33, 7), "Item 20");
  EXPECT_EQ(t_.Chars(12, 33, 7), "       ");
  EXPECT_EQ(t_.Chars(11, 41, 7), "       ");
  ExpectCursorAt(11, 33);

  t_.Fill('x');
  list = Items(21);
  Keys({kKeyPageDown, kKeyPageDown, kKeyPageUp, kKeyDown});
  Run(list);
  ExpectCursorAt(12,
                 33);  // Page Up lands on the first item: Down gives item 1.
  EXPECT_EQ(t_.Chars(20, 41, 7), "Item 19");

  // Up from the first item of page 1 lands on the last item of page 0.
  list = Items(21);
  Keys({kKeyEnd, kKeyUp});
  Run(list);
  ExpectCursorAt(20, 41);
  EXPECT_EQ(t_.Chars(20, 41, 7), "Item 19");

  list = Items(21);
  Keys({kKeyRight});  // Item 10, the last of the first column is 9.
  for (int i = 0; i < 10; ++i) t_.console.Push(kKeyDown);
  Run(list);
  ExpectCursorAt(11, 33);  // Down past item 19 goes to the next page.
  EXPECT_EQ(t_.Chars(11, 33, 7), "Item 20");
}

TEST_F(MenuTest, EndOnTwentyItemsStaysOnThePageAndEdgesHold) {
  script::SelectItem* list = Items(20);
  Keys({kKeyEnd});
  Run(list);
  EXPECT_EQ(t_.Chars(11, 33, 7), "Item 00");  // Still page 0.
  ExpectCursorAt(20, 41);

  list = Items(20);
  Keys({kKeyEnd, kKeyDown, kKeyDown});
  Run(list);
  ExpectCursorAt(20, 41);
  EXPECT_EQ(t_.Ch(20, 32), ' ');  // No stray pointer elsewhere.

  list = Items(20);
  Keys({kKeyUp, {'H', 0x23}, kKeyLeft});
  Run(list);
  ExpectCursorAt(11, 33);

  list = Items(20);
  Keys({{'P', 0x19}, {'P', 0x19}, kKeyUp, kKeyRight, kKeyRight});
  Run(list);
  ExpectCursorAt(
      12, 41);  // Item 11: P, P, Up, Right; the second Right has no item.
  EXPECT_EQ(t_.Ch(12, 32), ' ');

  list = Items(20);
  Keys({kKeyEnd, kKeyHome});
  Run(list);
  ExpectCursorAt(11, 33);
  EXPECT_EQ(t_.Ch(20, 40), ' ');
}

TEST_F(MenuTest, EnterTogglesMarksWithTheirLooks) {
  script::SelectItem* list = Items(4);
  items_[3]->flags = script::kSelected;  // Marked earlier: shown marked.
  Keys({kKeyDown, kKeyEnter});
  Run(list);
  EXPECT_FALSE(Marked(0));
  EXPECT_TRUE(Marked(1));
  EXPECT_EQ(t_.Attr(12, 37), 0x78);  // Marked under the cursor.
  EXPECT_EQ(t_.Attr(14, 37), 0x70);
  EXPECT_EQ(t_.Attr(11, 37), 0x07);

  list = Items(4);
  Keys({kKeyEnter, kKeyDown, kKeyDown, kKeyEnter, kKeyEnter});
  EXPECT_EQ(Run(list), kF1);
  EXPECT_TRUE(Marked(0));
  EXPECT_FALSE(Marked(2));
  EXPECT_EQ(t_.Attr(11, 37), 0x70);
  EXPECT_EQ(t_.Attr(13, 37), 0x07);

  list = Items(4);
  Keys({{';', 0x27}, kKeyEnter});  // The semicolon ends the menu like F1.
  Run(list);
  EXPECT_FALSE(Marked(0));
  EXPECT_EQ(t_.console.pending(), 2u);
}

TEST_F(MenuTest, SingleChoiceKeepsOnlyAMarkMadeJustBeforeF1) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int initially_marked;  // -1 for none.
    int marked;            // -1 for none.
  } cases[] = {
      {"Enter on item 2, F1", {kKeyDown, kKeyEnter}, -1, 1},
      {"Enter on item 2, Down, F1", {kKeyDown, kKeyEnter, kKeyDown}, -1, -1},
      {"Enter, Enter, F1", {kKeyDown, kKeyEnter, kKeyEnter}, -1, 1},
      {"Enter, ignored key, F1", {kKeyDown, kKeyEnter, {'z', 0}}, -1, -1},
      {"earlier mark, F1", {}, 2, 2},
      {"earlier mark, Down, Enter", {kKeyDown, kKeyEnter}, 2, 3},
      {"earlier mark, Up, Enter", {kKeyUp, kKeyEnter}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::SelectItem* list = Items(5);
    if (c.initially_marked >= 0)
      items_[c.initially_marked]->flags = script::kSelected;
    for (const Key& key : c.keys) t_.console.Push(key);
    Run(list, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Marked(i), i == c.marked) << i;
  }
}

TEST_F(MenuTest, SingleChoiceStartsOnAnEarlierMarkOnALaterPage) {
  script::SelectItem* list = Items(25);
  items_[22]->flags = script::kSelected;
  Run(list, 0);
  EXPECT_EQ(t_.Chars(13, 33, 7), "Item 22");
  ExpectCursorAt(13, 33);
  EXPECT_TRUE(Marked(22));
}

TEST_F(MenuTest, EmptyMenuDrawsATwoRowBoxAndWaitsForF1) {
  t_.Fill('x');
  Keys({kKeyEnter, kKeyDown, kKeyEnd, kKeyPageDown, {'a', 0}});
  EXPECT_EQ(Run(nullptr), kF1);
  EXPECT_EQ(t_.Chars(10, 39, 5), "\xDA\xC4\xC4\xBFx");
  EXPECT_EQ(t_.Chars(11, 39, 5), "\xC0\xC4\xC4\xD9x");
  EXPECT_EQ(t_.console.pending(), 0u);
}

TEST(PackageMenu, DonePackagesShowABulletAndAreSkipped) {
  TestContext t;
  std::vector<script::Package*> packages;
  script::Package* list = nullptr;
  script::Package** tail = &list;
  for (const char* title : {"Base", "Fonts", "Tools", "Exit"}) {
    auto* p = t.script().store.New<script::Package>();
    p->title = title;
    p->named = true;
    packages.push_back(p);
    *tail = p;
    tail = &p->next;
  }
  packages[1]->flags = script::kDone | script::kSelected;
  packages[3]->flags = script::kDone;
  // Left = (80 - 7) / 2 = 36, texts from 38, one row per package from 11.
  for (const Key& key : {kKeyDown, kKeyEnter, kKeyF1}) t.console.Push(key);
  RunMenu(t.context, list, 10, -1, 0, 1);
  EXPECT_EQ(t.Ch(13, 37), kPointer);  // Down jumped over Fonts to Tools.
  EXPECT_EQ(packages[2]->flags, script::kSelected);
  EXPECT_EQ(t.Ch(12, 37), kBullet);
  EXPECT_EQ(t.Ch(14, 37), kBullet);
  EXPECT_EQ(t.Attr(12, 38), 0x07);  // Done is never drawn as selected.

  // From Tools, Down finds nothing available below and stays; Up skips Fonts.
  for (const Key& key : {kKeyDown, kKeyUp, kKeyEnter, kKeyF1})
    t.console.Push(key);
  RunMenu(t.context, list, 10, -1, 2, 1);
  EXPECT_EQ(t.Ch(11, 37), kPointer);
  EXPECT_EQ(t.Ch(12, 37), kBullet);
  EXPECT_EQ(t.Ch(13, 37), ' ');
  EXPECT_EQ(t.Ch(14, 37), kBullet);
  EXPECT_TRUE(script::Selected(packages[0]->flags));

  // Enter on a done package (the cursor starts there) does not mark it.
  for (const Key& key : {kKeyEnter, kKeyF1}) t.console.Push(key);
  RunMenu(t.context, packages[3], 10, -1, 0, 1);
  EXPECT_EQ(packages[3]->flags, script::kDone);
}

// Page Down and Page Up ask for item 0: an unavailable item 0 gives way to
// the next available one, and the candidate is then brought onto the page,
// so the new page's first item is current even when it is done.
TEST(PackageMenu, PageKeysLandOnTheFirstItemOfTheNewPage) {
  TestContext t;
  std::vector<script::Package*> packages;
  script::Package* list = nullptr;
  script::Package** tail = &list;
  for (int i = 0; i < 22; ++i) {
    auto* p = t.script().store.New<script::Package>();
    p->title = "Package " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    p->named = true;
    packages.push_back(p);
    *tail = p;
    tail = &p->next;
  }
  // Two columns of ten: texts from column 30, rows 11 to 20.
  const struct {
    std::vector<int> done;
    std::vector<Key> keys;
    int row, column;
  } cases[] = {
      {{20}, {kKeyPageDown}, 11, 30},
      {{20, 21}, {kKeyPageDown}, 11, 30},
      {{0}, {kKeyPageDown, kKeyPageUp}, 12, 30},  // item 1: item 0 gave way
      {{}, {kKeyDown, kKeyDown, kKeyPageDown, kKeyPageUp}, 11, 30},
      {{}, {kKeyDown, kKeyPageUp}, 12, 30},  // no page before: stays
  };
  for (const auto& c : cases) {
    for (script::Package* p : packages) p->flags = 0;
    for (int i : c.done) packages[i]->flags = script::kDone;
    t.Fill('x');
    for (const Key& key : c.keys) t.console.Push(key);
    t.console.Push(kKeyF1);
    RunMenu(t.context, list, 10, -1, 0, 1);
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    EXPECT_EQ(t.Ch(c.row, c.column - 1), kPointer);
    EXPECT_EQ(t.CursorRow(), c.row);
    EXPECT_EQ(t.CursorColumn(), c.column - 1);
  }
}

TEST(ApplySelectAll, MarksEveryItemWhenAMarkedItemSelectsAll) {
  struct Case {
    const char* files;
    bool has_files;
    int16_t flags;
    bool all;
  } cases[] = {
      {"*ALL", true, 1, true},
      {"*", true, 1, true},
      {"*ALL", true, 0, false},
      {"A.DAT*", true, 1, false},
      {"", true, 1, false},
      {"*", false, 1, false},  // INIMENU items have no file list.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    script::SelectItem a, b, c2;
    a.next = &b;
    b.next = &c2;
    a.has_files = c2.has_files = true;
    b.files = c.files;
    b.has_files = c.has_files;
    b.flags = c.flags;
    ApplySelectAll(&a);
    EXPECT_EQ(script::Selected(a.flags), c.all);
    EXPECT_EQ(script::Selected(c2.flags), c.all);
    EXPECT_EQ(script::Selected(b.flags), script::Selected(c.flags));
  }
  ApplySelectAll(nullptr);
}

TEST(SelPkg, MarksThePackageAndIgnoresNone) {
  TestContext t;
  script::Package package;
  package.flags = script::kDone;
  script::SelPkgArgument argument;
  argument.package = &package;
  RunSelPkg(t.context, &argument);
  EXPECT_EQ(package.flags, script::kDone | script::kSelected);
  script::SelPkgArgument none;
  RunSelPkg(t.context, &none);
  RunSelPkg(t.context, nullptr);
}

}  // namespace
}  // namespace install::ui
