// SPDX-License-Identifier: GPL-3.0-or-later
// progent's resources: menu 1, dialogs 256 to 258 and the message texts.
#include "progent/resources.h"

namespace progent {
namespace {

// Entry fields scroll sideways with their text, since a title may be longer than the 123 units the
// field shows.
constexpr unsigned kField =
    kVisible | kTabStop | kEntryMargin | kEntryAutoScroll;
constexpr unsigned kList = kVisible | kTabStop;
// Without kTabStop, static texts are left out when the user tabs through a dialog.
constexpr unsigned kText = kVisible;
// The tables add kDefaultButton to Enter, and kDisabled to Help, which is shown but cannot be
// pressed.
constexpr unsigned kButton = kVisible | kTabStop;

// The items stand in display order. The separator's text is null, so code that walks the list must
// test for it before reading the text.
constexpr MenuItem kControlItems[] = {
    {kCmdSelectGroup, "Select ~Group", {}},
    {kCmdSelectTitle, "Select ~Title", {}},
    {kCmdInstall, "~Install Program", {}},
    {kNoId, nullptr, {}},
    {kCmdExit, "E~xit", {}},
};

// The submenu is a span over kControlItems, not a copy, so that array must be defined first and
// have static storage.
constexpr MenuItem kMainMenu[] = {
    {kMenuControl, "~Control", kControlItems},
};

// clang-format off
constexpr ControlTemplate kGroupControls[] = {
    //  kind                        id   text               x    y    cx   cy  style
    {ControlKind::kListBox,    256, "",                 12,   7,  86, 88, kList},
    {ControlKind::kEntryField, 257, "",                113,  50, 123, 13, kField},
    {ControlKind::kStaticText, 258, "Existing Groups",  14, 100,  81,  9, kText},
    {ControlKind::kStaticText, 259, "Group to use",    116,  72,  89,  8, kText},
    {ControlKind::kPushButton,   1, "Enter",           107,  12,  38, 13, kButton | kDefaultButton},
    {ControlKind::kPushButton,   2, "Cancel",          157,  12,  38, 13, kButton},
    {ControlKind::kHelpButton, 262, "Help",            201,  12,  38, 13, kButton | kDisabled},
};

// Same layout as the group dialog. Ids 264 and 265 must stay equal to kTitleList and kTitleEntry,
// and 1 and 2 to kDidOk and kDidCancel. With y counted upwards, the list runs from 7 to 7 + 88 =
// 95, and its caption at 100 stands above it.
constexpr ControlTemplate kTitleControls[] = {
    {ControlKind::kListBox,    264, "",                 12,   7,  86, 88, kList},
    {ControlKind::kEntryField, 265, "",                114,  50, 123, 13, kField},
    {ControlKind::kStaticText, 262, "Existing Titles",  14, 100,  81,  9, kText},
    {ControlKind::kStaticText, 263, "Title to use",    116,  72,  89,  8, kText},
    {ControlKind::kPushButton,   1, "Enter",           107,  12,  38, 13, kButton | kDefaultButton},
    {ControlKind::kPushButton,   2, "Cancel",          157,  12,  38, 13, kButton},
    {ControlKind::kHelpButton, 262, "Help",            201,  12,  38, 13, kButton | kDisabled},
};

// Controls 270 and 271 have ids so that their placeholder texts can be replaced; the labels beside
// them share kNoId and cannot be told apart by id. The first label ends at 16 + 84 = 100, left of
// the program name at 108.
constexpr ControlTemplate kInstallControls[] = {
    {ControlKind::kStaticText, kNoId, "Installing program:",  16, 42,  84,  8, kText},
    {ControlKind::kStaticText,   270, "<program-name>",      108, 42, 119,  8, kText},
    {ControlKind::kStaticText, kNoId, "into Group:",          11, 27,  86, 10, kText | kRightAligned},
    {ControlKind::kStaticText,   271, "<group-name>",        108, 29, 109,  8, kText},
    {ControlKind::kPushButton,     1, "Enter",                84,  6,  38, 13, kButton | kDefaultButton},
    {ControlKind::kPushButton,     2, "Cancel",              137,  6,  38, 13, kButton},
    {ControlKind::kHelpButton,   274, "Help",                186,  6,  38, 13, kButton | kDisabled},
};

// Dialog ids and control ids are separate number ranges: 256 is the group dialog here and also the
// list box inside it. A dialog missing from this table cannot be found by FindDialog.
constexpr DialogTemplate kDialogs[] = {
    //  id          title                      x   y   cx   cy
    {kDlgGroup,   "Group Selection",          87, 77, 250, 114, kGroupControls},
    {kDlgTitle,   "Program Title Selection",  91, 81, 250, 114, kTitleControls},
    {kDlgInstall, "",                         13, 23, 234,  56, kInstallControls},
};
// clang-format on

}  // namespace

// The span views a constant table that lives as long as the program, so callers may keep it.
std::span<const MenuItem> MainMenu() { return kMainMenu; }

// Searches the few templates in order and returns a pointer into the static table, which the
// caller must not free.
const DialogTemplate* FindDialog(int id) {
  for (const DialogTemplate& d : kDialogs)
    if (d.id == id) return &d;
  return nullptr;
}

// A const at namespace scope is local to its file by default; the extern declarations in
// resources.h are what make these visible to other files.
const char kWindowClass[] = "ClientWindow";
const char kWindowTitle[] = "Install Program";
// kMbOk is 0, so the style comes to 0x0040, the icon bit alone.
const MessageTemplate kUsageMessage = {
    "Invalid command-line option.\nUsage: progent -g<Group> -p<Program> "
    "-e<Exe>",
    "Progent", kMbOk | kMbIconError};
const MessageTemplate kUnknownOptionMessage = {
    "Unknown option code.\nuse: -g -p -e only", "Progent",
    kMbOk | kMbIconError};
// The style is 0x0001 | 0x0010 = 0x0011, so the user can answer OK or Cancel.
const MessageTemplate kReplaceQuestion = {"Replace existing program entry?",
                                          "Warning",
                                          kMbOkCancel | kMbIconQuestion};
// These three texts carry their own line end, unlike the message box texts above.
const char kNoGroupListText[] = "Unable to get list of groups\n";
const char kNoCurrentGroupText[] = "Unable to find current group\n";
const char kNoTitleListText[] = "Unable to get list of program titles\n";

}  // namespace progent
