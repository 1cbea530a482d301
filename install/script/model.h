// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory model of a control file: definitions, key bindings, screens,
// packages with their commands and disk sets, and the lookups by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/text/ascii.h"

namespace install::script {

struct Argument;
struct SelectItem;

/// A named value: a DEFINE line or one of the six built-ins.
struct Definition {
  std::string name;      ///< As written, trailing white space removed.
  std::string value;     ///< Everything after the first comma, as written.
  int16_t assigned = 0;  ///< 1 once the installer set the value at run time.
  bool named = false;    ///< False only for a pending node of list building.
  Definition* next = nullptr;
};

/// One line of a KEY block.
struct KeyBinding {
  std::string name;  ///< Logical key name (CONTINUE, QUIT, ...).
  uint8_t key = 0;   ///< First character of the second field, or 0.
  bool named = false;
  KeyBinding* next = nullptr;
};

/// One line of a SCREEN block.
struct ScreenLine {
  std::string text;  ///< As read, leading blanks kept, line end removed.
  ScreenLine* next = nullptr;
};

/// One SCREEN section.
struct Screen {
  int16_t row = 0;     ///< Console row of the first line.
  int16_t column = 0;  ///< Console column at which every line starts.
  std::string name;
  bool named = false;
  ScreenLine* lines = nullptr;
  Screen* next = nullptr;
};

/// Command codes: the keyword table, plus 0 (blank or unknown line) and 4
/// (a line that names a screen).
enum CommandCode : int16_t {
  kUnknown = 0,
  kComment = 1,
  kScreenCommand = 4,
  kSpawn = 101,
  kDisks = 102,
  kFonts = 103,
  kSelect = 104,
  kCls = 105,
  kOk = 106,
  kDir = 107,
  kFindDir = 108,
  kAssemble = 109,
  kSleep = 110,
  kSelPkg = 111,
  kChkDir = 112,
  kWinUpdate = 113,
  kWinDelete = 114,
  kAutoexec = 120,
  kConfig = 121,
  kSelect1 = 144,
  kExit = 199,
  kCopy = 203,
  kDelete = 204,
  kRename = 205,
  kMkdir = 206,
  kFileFound = 207,
  kFileNotFound = 208,
  kExitFileNotFound = 209,
  kQuitFileNotFound = 210,
  kIniMenu = 302,
  kGetDrive = 312,
  kSetDir = 321,
  kResetDir = 322,
  kAddMenu = 331,
};

/// One line of a package body.
struct Command {
  int16_t code = kUnknown;
  const Argument* argument =
      nullptr;               ///< The command's argument record, or none.
  Screen* screen = nullptr;  ///< Code 4: the screen to draw.
  int32_t number = 0;        ///< SLEEP: the parsed number of seconds.
  Command* next = nullptr;
};

/// One EXCEPT line of a disk's sub-block.
struct ExceptEntry {
  std::string pattern;
  ExceptEntry* next = nullptr;
};

/// One disk line of a DISKS block: one distribution disk.
struct SourceDisk {
  std::string name;   ///< What DISK holds while the disk is asked for.
  std::string label;  ///< Volume label the disk must carry; may be empty.
  bool named = false;
  Screen* prompt_screen = nullptr;  ///< Third field, or none.
  Screen* copy_screen = nullptr;    ///< Fourth field, or none.
  SelectItem* items =
      nullptr;  ///< SELECT items attached to this disk, newest first.
  ExceptEntry* exceptions = nullptr;
  SourceDisk* next = nullptr;
};

/// One DISKS command: a named set of distribution disks.
struct DiskSet {
  std::string name;
  bool named = false;
  SourceDisk* disks = nullptr;
  DiskSet* next = nullptr;
};

/// Flag bits of packages (both) and SELECT and INIMENU items (kSelected).
enum PackageFlag : int16_t {
  kSelected = 0x1,
  kDone = 0x2,
};

/// True when the flags have kSelected: the one test of the selection.
constexpr bool Selected(int16_t flags) { return (flags & kSelected) != 0; }

/// One PACKAGE section; PRE and POST are packages too.
struct Package {
  std::string name;    ///< At most 31 characters.
  bool named = false;  ///< False for PRE/POST without a section.
  std::string title;   ///< At most 127 characters; shown in the main menu.
  int16_t flags = 0;   ///< kSelected, kDone.
  int16_t number = 0;  ///< Priority; above 9 counts as 9, negative never runs.
  Definition* destination =
      nullptr;  ///< Its value is the destination directory.
  Command* commands = nullptr;
  DiskSet* disks = nullptr;
  Package* next = nullptr;
};

/// A requested win.ini edit: section and line text.
struct IniEntry {
  std::string key;         ///< The section text, normally "[name]".
  std::string value;       ///< The line text.
  bool has_value = false;  ///< False when the entry has no value.
  IniEntry* next = nullptr;
};

/// One line of a SELECT, SELECT1 or INIMENU block.
struct SelectItem {
  std::string text;        ///< Display text.
  std::string files;       ///< File names joined by "+"; "*" first: select-all.
  bool has_files = false;  ///< False for INIMENU items.
  IniEntry* entries =
      nullptr;        ///< One for SELECT items, one or more for INIMENU.
  int16_t flags = 0;  ///< kSelected when the user marked it.
  SelectItem* next_on_disk =
      nullptr;                 ///< Next item attached to the same SourceDisk.
  SelectItem* next = nullptr;  ///< Next item of the same list.
};

/// Base of every command argument record (see arguments.h).
struct Argument {
  virtual ~Argument() = default;
};

/// Owns every record of one control file; records link to each other by
/// plain pointers and live as long as the Store. Each record is an allocation
/// of its own, so none moves while more are added.
class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  Store(Store&& other) noexcept = default;
  Store& operator=(Store&& other) noexcept = default;

  /// A new value-initialised record of type T, owned by the Store.
  template <typename T>
  T* New() {
    std::unique_ptr<T> record(new T());
    records_.emplace_back(record.get(), &Delete<T>);
    return record.release();
  }

 private:
  template <typename T>
  static void Delete(void* record) {
    delete static_cast<T*>(record);
  }

  std::vector<std::unique_ptr<void, void (*)(void*)>> records_;
};

/// The whole script model of one control file.
struct Script {
  Store store;  ///< Owns every record below.
  Definition* definitions =
      nullptr;  ///< The six built-ins first, then DEFINE lines.
  KeyBinding* keys = nullptr;
  Screen* screens = nullptr;
  Package* packages = nullptr;  ///< PACKAGE sections in file order.
  Package* pre = nullptr;  ///< Always present (zero-filled without a section).
  Package* post = nullptr;
};

/// Name equality of every lookup: same length, A-Z equal a-z, nothing else
/// folded.
inline bool NamesEqual(std::string_view a, std::string_view b) {
  return host::text::EqualIgnoringCase(a, b);
}

/// The first named record of the list from `first` whose name is `name`, or
/// none: the one lookup behind the model's Find functions and the parsers.
template <typename T>
T* FindNamed(T* first, std::string_view name) {
  for (T* node = first; node; node = node->next)
    if (node->named && NamesEqual(node->name, name)) return node;
  return nullptr;
}

/// First definition of that name, or none.
Definition* FindDefinition(const Script& script, const std::string& name);
/// Gives a definition a new value and sets `assigned` to 1.
void SetDefinition(Definition* definition, const std::string& text);
/// First screen of that name; none for the empty name.
Screen* FindScreen(const Script& script, const std::string& name);
/// First key binding of that name, or none.
KeyBinding* FindKey(const Script& script, const std::string& name);
/// First package of that name (PRE and POST are not in the list), or none.
Package* FindPackage(const Script& script, const std::string& name);
/// First source disk of that name from `first` along `next`, or none.
SourceDisk* FindSourceDisk(SourceDisk* first, const std::string& name);

}  // namespace install::script
