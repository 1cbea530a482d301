// SPDX-License-Identifier: GPL-3.0-or-later
// The context of the executor tests: a fake console, a fake clock, an end of
// the installer that throws instead of exiting, and drives whose media live
// in memory (C: always, others on request), with the fault hooks of every
// medium in one place and helpers to build script records and to set up and
// check files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/clock/clock.h"
#include "host/console/console_fake.h"
#include "host/drives/drive_table.h"
#include "host/drives/fault_medium.h"
#include "host/drives/memory_medium.h"
#include "install/runtime/context.h"
#include "install/runtime/end.h"

namespace install::testing {

/// Thrown by the end hook in place of exiting.
struct Ended {
  int code;  ///< The exit code the installer would have ended with.
};

/// Runs step: the exit code the installer ended with during it, or -1 when
/// it returned.
template <typename Step>
int EndCodeOf(Step&& step) {
  try {
    step();
  } catch (const Ended& end) {
    return end.code;
  }
  return -1;
}

/// One medium to map: its name in the fixture's paths and its label.
struct MemoryDisk {
  std::string name;   ///< "a", "d1": the first component of helper paths.
  std::string label;  ///< Its volume label ("" for none).
};

/// A Context wired to a FakeConsole, a FakeClock and a DriveTable of memory
/// media; EndInstaller throws Ended. Drive C: is the medium "c"; the start
/// drive is A:.
class TestContext {
 public:
  TestContext() {
    context.console = &console;
    context.clock = &clock;
    context.drives = &drives;
    context.state.start_drive = "A:";
    Map('C', {{"c", ""}});
    SetEndHook([](int code) { throw Ended{code}; });
  }
  ~TestContext() { SetEndHook(nullptr); }

  script::Script& script() { return context.state.script; }

  /// Maps a letter to new memory media (several make it removable).
  void Map(char letter, const std::vector<MemoryDisk>& media) {
    std::vector<std::unique_ptr<host::drives::Medium>> list;
    for (const MemoryDisk& disk : media) {
      auto medium = std::make_unique<host::drives::MemoryMedium>(disk.label);
      media_[disk.name] = medium.get();
      list.push_back(std::make_unique<host::drives::FaultMedium>(
          std::move(medium), &faults));
    }
    std::string err;
    ASSERT_TRUE(drives.Insert(letter, std::move(list), &err)) << err;
  }
  /// The medium of that name.
  host::drives::MemoryMedium& Medium(const std::string& name) {
    EXPECT_TRUE(media_.count(name)) << name;
    return *media_[name];
  }

  // Files on the media, by "medium/DIR/NAME" (spelled as stored).
  void Write(const std::string& path, const std::string& content,
             int64_t mtime = 0, uint8_t attributes = 0) {
    On(path)->Put(Rest(path), content, mtime, attributes);
  }
  std::string Read(const std::string& path) {
    std::string content;
    On(path)->Get(Rest(path), &content);
    return content;
  }
  bool Exists(const std::string& path) {
    host::drives::FileStatus status;
    return On(path)->Status(Rest(path), &status);
  }
  bool IsDirectory(const std::string& path) {
    host::drives::FileStatus status;
    return On(path)->Status(Rest(path), &status) && status.directory;
  }
  int64_t MTime(const std::string& path) {
    host::drives::FileStatus status;
    return On(path)->Status(Rest(path), &status) ? status.mtime : -1;
  }
  /// The DOS attribute byte (kDirectory included), or -1 when missing.
  int Attributes(const std::string& path) {
    host::drives::FileStatus status;
    return On(path)->Status(Rest(path), &status) ? status.attributes : -1;
  }
  void MakeDirectory(const std::string& path) {
    On(path)->PutDirectory(Rest(path));
  }
  void Erase(const std::string& path) { On(path)->Erase(Rest(path)); }
  /// Lets writes through the media store only `bytes` more, as on a full
  /// disk: the write that crosses the limit stores what fits and reports the
  /// short count, later writes fail.
  void LeaveSpace(int64_t bytes) {
    space_ = bytes;
    faults.write = [this](size_t n) -> int64_t {
      if (space_ <= 0) return -1;
      int64_t put = static_cast<int64_t>(n) < space_ ? n : space_;
      space_ -= put;
      return put;
    };
  }
  /// The names in a directory, in listing order.
  std::vector<std::string> Names(const std::string& path) {
    return On(path)->Names(Rest(path));
  }

  /// Appends a definition and returns it.
  script::Definition* Define(const std::string& name,
                             const std::string& value) {
    auto* d = script().store.New<script::Definition>();
    d->name = name;
    d->value = value;
    d->named = true;
    Append(&script().definitions, d);
    return d;
  }
  /// Appends a key binding.
  void Bind(const std::string& name, uint8_t key) {
    auto* k = script().store.New<script::KeyBinding>();
    k->name = name;
    k->key = key;
    k->named = true;
    Append(&script().keys, k);
  }
  /// Appends a screen with its lines.
  script::Screen* AddScreen(const std::string& name, int row, int column,
                            std::initializer_list<std::string> lines) {
    auto* s = script().store.New<script::Screen>();
    s->name = name;
    s->named = true;
    s->row = static_cast<int16_t>(row);
    s->column = static_cast<int16_t>(column);
    script::ScreenLine** tail = &s->lines;
    for (const std::string& text : lines) {
      auto* line = script().store.New<script::ScreenLine>();
      line->text = text;
      *tail = line;
      tail = &line->next;
    }
    Append(&script().screens, s);
    return s;
  }

  /// The text of a screen row, trailing blanks removed.
  std::string Row(int row) { return console.screen().RowText(row); }
  /// Raw character bytes of n cells from (row, column).
  std::string Chars(int row, int column, int n) {
    std::string out;
    for (int c = column; c < column + n; ++c)
      out += static_cast<char>(console.screen().at(row, c).ch);
    return out;
  }
  uint8_t Ch(int row, int column) {
    return console.screen().at(row, column).ch;
  }
  uint8_t Attr(int row, int column) {
    return console.screen().at(row, column).attr;
  }
  int CursorRow() { return console.screen().cursor_row(); }
  int CursorColumn() { return console.screen().cursor_column(); }
  /// Fills the whole screen with one character, so writes and blanks show.
  void Fill(char ch) {
    console.screen().Fill(0, 0, host::console::kRows - 1,
                          host::console::kColumns - 1, ch, 0x07);
  }

  host::console::FakeConsole console;
  host::clock::FakeClock clock;
  host::drives::Faults faults;  ///< Consulted by every medium mapped here.
  host::drives::DriveTable drives;
  Context context;

 private:
  host::drives::MemoryMedium* On(const std::string& path) {
    return &Medium(path.substr(0, path.find('/')));
  }
  static std::string Rest(const std::string& path) {
    size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
  }
  template <typename T>
  static void Append(T** head, T* node) {
    while (*head) head = &(*head)->next;
    *head = node;
  }

  std::map<std::string, host::drives::MemoryMedium*> media_;
  int64_t space_ = 0;  // what LeaveSpace still lets through
};

/// Turns LF into CR LF, so that cases can be written with plain line ends.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace install::testing
