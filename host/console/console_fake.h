// SPDX-License-Identifier: GPL-3.0-or-later
// A console for unit tests: keys from a list, beeps counted, nothing shown.
#pragma once

#include <deque>
#include <initializer_list>

#include "host/console/console.h"

namespace host::console {

// Scripted keys wait in a queue that the constructor, Push and Type fill and ReadKey empties from
// the front. The other overrides only bump a counter or set a flag, which a test reads back
// through the const accessors; Present does nothing. Finish does not stop ReadKey: keys still
// queued are handed out afterwards.
class FakeConsole : public Console {
 public:
  FakeConsole() = default;
  FakeConsole(std::initializer_list<Key> keys) : keys_(keys) {}
  /// Queues a key.
  void Push(Key key) { keys_.push_back(key); }
  /// Queues the characters of a text, as typed (scan codes 0).
  void Type(const std::string& text) {
    // Unsigned, so a byte of 0x80 or more fits the braces without narrowing. UTF-8 text is queued
    // byte by byte, not converted.
    for (unsigned char c : text) keys_.push_back(Key{c, 0});
  }
  bool ReadKey(Key* key) override {
    // Counted before the empty check: one key and two calls give reads() 2.
    ++reads_;
    if (keys_.empty()) return false;
    *key = keys_.front();
    keys_.pop_front();
    return true;
  }
  // Queued keys stay, so a test can script keys that follow a flush.
  void FlushKeys() override { ++flushes_; }
  void Beep() override { ++beeps_; }
  void Present() override {}
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }
  void Finish() override { finished_ = true; }

  int beeps() const { return beeps_; }
  int reads() const { return reads_; }
  int flushes() const { return flushes_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  bool finished() const { return finished_; }
  size_t pending() const { return keys_.size(); }

 private:
  std::deque<Key> keys_;
  int beeps_ = 0;
  int reads_ = 0;
  int flushes_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  bool finished_ = false;
};

/// Keys by name, for tests.
constexpr Key kKeyEnter{0x0D, 0x1C};
constexpr Key kKeyBackspace{0x08, 0x0E};
// From here to Insert, ch alone does not identify a key: the arrows share 0xE0 and differ in scan.
constexpr Key kKeyF1{0x00, 0x3B};
constexpr Key kKeyF2{0x00, 0x3C};
constexpr Key kKeyUp{0xE0, 0x48};
constexpr Key kKeyDown{0xE0, 0x50};
constexpr Key kKeyLeft{0xE0, 0x4B};
constexpr Key kKeyRight{0xE0, 0x4D};
constexpr Key kKeyHome{0xE0, 0x47};
constexpr Key kKeyEnd{0xE0, 0x4F};
constexpr Key kKeyPageUp{0xE0, 0x49};
constexpr Key kKeyPageDown{0xE0, 0x51};
constexpr Key kKeyInsert{0xE0, 0x52};
constexpr Key kKeySpace{0x20, 0x39};

}  // namespace host::console
