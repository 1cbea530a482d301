// SPDX-License-Identifier: GPL-3.0-or-later
// The keys file of a terminal run: one token per key, one line per screen.
#include "host/console/key_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/console/key_codes.h"

namespace host::console {
namespace {

// The keys-file name of a key, or RAW:cc:ss.
std::string KeyToken(const Key& key) {
  static const char* const kNames[] = {
      "ENTER", "BACKSPACE", "TAB",  "ESC", "F1",   "F2",   "F3",  "F4",
      "F5",    "F6",        "F7",   "F8",  "F9",   "F10",  "UP",  "DOWN",
      "LEFT",  "RIGHT",     "HOME", "END", "PGUP", "PGDN", "INS", "DEL"};
  for (const char* name : kNames) {
    Key named;
    if (NamedKey(name, &named) && named.ch == key.ch && named.scan == key.scan)
      return name;
  }
  char raw[16];
  std::snprintf(raw, sizeof raw, "RAW:%02X:%02X", key.ch, key.scan);
  return raw;
}

// True for a key that a quoted text types exactly: a printable character
// with the scan code of its US key.
bool TypesText(const Key& key) {
  if (key.ch < 0x20 || key.ch > 0x7E) return false;
  Key typed = KeyForChar(key.ch);
  return typed.scan == key.scan;
}

// True for a key that edits a field in place: what it changes stays on the
// row it was typed on.
bool EditsText(const Key& key) {
  if (TypesText(key) || key.ch == 0x08) return true;
  if (key.ch != kExtended) return false;
  // Left, Right, Home, End, Insert, Delete.
  for (uint8_t scan : {0x4B, 0x4D, 0x47, 0x4F, 0x52, 0x53})
    if (key.scan == scan) return true;
  return false;
}

std::string FirstRow(const std::string (&rows)[kRows]) {
  for (const std::string& row : rows) {
    size_t start = row.find_first_not_of(' ');
    if (start != std::string::npos) return row.substr(start);
  }
  return "(blank screen)";
}

}  // namespace

std::unique_ptr<KeyRecorder> KeyRecorder::Open(const std::string& path,
                                               std::string* err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<KeyRecorder>(new KeyRecorder(fd));
}

KeyRecorder::~KeyRecorder() {
  Finish();
  ::close(fd_);
}

void KeyRecorder::Put(const std::string& text, bool over_last_byte) {
  long long at = over_last_byte ? size_ - 1 : size_;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done,
                         static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the keys are a convenience; the run goes on
    done += static_cast<size_t>(n);
  }
  size_ = at + static_cast<long long>(done);
}

void KeyRecorder::Add(const Key& key, const ScreenBuffer& screen) {
  // A new screen is one where more than two rows changed since the last key
  // (typing changes one row of a screen, moving a menu's bar two), or whose
  // first row changed, unless that row is the one being typed in: the last
  // key edited text, and its row, with the cursor on it before and after,
  // is the only one that changed.
  std::string rows[kRows];
  int changed = 0;
  int changed_row = -1;
  for (int r = 0; r < kRows; ++r) {
    rows[r] = screen.RowText(r);
    if (rows[r] == rows_[r]) continue;
    ++changed;
    changed_row = r;
  }
  std::string title = FirstRow(rows);
  bool typed_in = last_edited_ && changed == 1 && changed_row == cursor_row_ &&
                  changed_row == screen.cursor_row();
  if (line_open_ && (changed > 2 || (title != FirstRow(rows_) && !typed_in)))
    Finish();
  for (int r = 0; r < kRows; ++r) rows_[r] = std::move(rows[r]);
  cursor_row_ = screen.cursor_row();
  last_edited_ = EditsText(key);
  bool first = !line_open_;
  if (first) {
    title_ = title;
    line_open_ = true;
  }
  if (TypesText(key)) {
    std::string ch(1, static_cast<char>(key.ch));
    if (key.ch == '"' || key.ch == '\\') ch = "\\" + ch;
    if (quote_open_) {
      Put(ch + "\"", /*over_last_byte=*/true);
    } else {
      Put(std::string(first ? "" : " ") + "\"" + ch + "\"", false);
      quote_open_ = true;
    }
    return;
  }
  quote_open_ = false;
  Put(std::string(first ? "" : " ") + KeyToken(key), false);
}

void KeyRecorder::Finish() {
  if (!line_open_) return;
  Put("  # " + title_ + "\n", false);
  line_open_ = false;
  quote_open_ = false;
}

}  // namespace host::console
