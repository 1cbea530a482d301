// SPDX-License-Identifier: GPL-3.0-or-later
// The menu, dialog templates and message boxes of progent, kept as data.
#pragma once

#include <span>

namespace progent {

/// Command ids of the dialogs' push buttons, also their end results.
constexpr int kDidOk = 1;
constexpr int kDidCancel = 2;

/// Menu 1.
constexpr int kMenuMain = 1;
constexpr int kMenuControl = 100;
constexpr int kCmdSelectGroup = 110;
constexpr int kCmdSelectTitle = 120;
constexpr int kCmdInstall = 130;
constexpr int kCmdExit = 140;

/// Dialogs and the controls their procedures use.
constexpr int kDlgGroup = 256;
constexpr int kDlgTitle = 257;
constexpr int kDlgInstall = 258;
constexpr int kGroupList = 256;
constexpr int kGroupEntry = 257;
constexpr int kTitleList = 264;
constexpr int kTitleEntry = 265;
constexpr int kInstallTitleText = 270;
constexpr int kInstallGroupText = 271;
constexpr int kNoId = -1;  ///< A control nobody addresses.

/// One item of a menu: a command, a separator (id kNoId, no text), or a
/// submenu.
struct MenuItem {
  int id;            ///< Command id, or kNoId for a separator.
  const char* text;  ///< "~" marks the mnemonic; null for a separator.
  std::span<const MenuItem> items;  ///< A submenu's items; empty for a command.
};

enum class ControlKind {
  kListBox,
  kEntryField,
  kStaticText,
  kPushButton,
  kHelpButton
};

/// Control style bits.
enum ControlStyle : unsigned {
  kVisible = 1u << 0,
  kTabStop = 1u << 1,
  kDefaultButton = 1u << 2,
  kDisabled = 1u << 3,
  kRightAligned = 1u << 4,
  kEntryMargin = 1u << 5,      ///< Entry field with a margin.
  kEntryAutoScroll = 1u << 6,  ///< Entry field scrolling with the text.
};

/// One control: x and y of its lower-left corner in dialog units, measured
/// up from the bottom of the dialog.
struct ControlTemplate {
  ControlKind kind;
  int id;
  const char* text;
  int x, y, cx, cy;
  unsigned style;
};

/// One dialog: frame at x, y (lower-left, dialog units, bottom up), size cx by
/// cy.
struct DialogTemplate {
  int id;
  const char* title;
  int x, y, cx, cy;
  std::span<const ControlTemplate> controls;
};

/// Message-box style bits: buttons in the low nibble, icon above.
constexpr unsigned kMbOk = 0x0000;
constexpr unsigned kMbOkCancel = 0x0001;
constexpr unsigned kMbIconQuestion = 0x0010;
constexpr unsigned kMbIconError = 0x0040;

/// A message box's text, title and style.
struct MessageTemplate {
  const char* text;
  const char* title;
  unsigned style;
};

/// The main window's menu bar (menu 1).
std::span<const MenuItem> MainMenu();
/// The dialog template of id, or null.
const DialogTemplate* FindDialog(int id);

extern const char kWindowClass[];  ///< "ClientWindow".
extern const char kWindowTitle[];  ///< "Install Program".
extern const MessageTemplate kUsageMessage;
extern const MessageTemplate kUnknownOptionMessage;
extern const MessageTemplate kReplaceQuestion;
extern const char kNoGroupListText[];  ///< Diagnostics for the standard output.
extern const char kNoCurrentGroupText[];
extern const char kNoTitleListText[];

}  // namespace progent
