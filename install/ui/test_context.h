// A context over a fake console and a fake clock, with helpers to build the
// script records the user-interface tests need.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "host/clock/clock.h"
#include "host/console/console_fake.h"
#include "install/runtime/context.h"
#include "install/runtime/end.h"

namespace install::ui::testing {

/// Thrown by the end hook in place of exiting.
struct Ended {
  int code;  ///< The exit code the installer would have ended with.
};

/// A Context wired to a FakeConsole and a FakeClock; EndInstaller throws Ended.
class TestContext {
 public:
  TestContext() {
    context.console = &console;
    context.clock = &clock;
    SetEndHook([](int code) { throw Ended{code}; });
  }
  ~TestContext() { SetEndHook(nullptr); }

  script::Script& script() { return context.state.script; }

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
  Context context;

 private:
  template <typename T>
  static void Append(T** head, T* node) {
    while (*head) head = &(*head)->next;
    *head = node;
  }
};

}  // namespace install::ui::testing
