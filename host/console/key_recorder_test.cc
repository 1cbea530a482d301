// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of recording keys: what is recorded reads back as the same keys,
// one line per screen, and the file is a keys file after every key.
#include "host/console/key_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/console/key_codes.h"

namespace host::console {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Key> Replay(const std::string& text) {
  std::string err;
  auto console = OpenHeadlessFromText(text, "", &err);
  EXPECT_TRUE(console) << err << "\n" << text;
  std::vector<Key> keys;
  Key key;
  if (console) {
    testing::internal::CaptureStderr();  // "no more keys" at the end
    while (console->ReadKey(&key)) keys.push_back(key);
    testing::internal::GetCapturedStderr();
  }
  return keys;
}

void Show(ScreenBuffer* screen, const char* title, const char* field) {
  screen->Fill(0, 0, kRows - 1, kColumns - 1, ' ', 0x07);
  screen->Write(2, 4, reinterpret_cast<const uint8_t*>(title),
                std::strlen(title), 0x07);
  screen->Write(5, 4, reinterpret_cast<const uint8_t*>(field),
                std::strlen(field), 0x07);
}

TEST(KeyRecorder, RecordedKeysReadBackTheSame) {
  std::string path = testing::TempDir() + "/keys-" + std::to_string(getpid());
  std::string err;
  auto recorder = KeyRecorder::Open(path, &err);
  ASSERT_TRUE(recorder) << err;
  ScreenBuffer screen;
  std::vector<Key> keys;
  auto add = [&](Key key) {
    recorder->Add(key, screen);
    keys.push_back(key);
    // After every key the file replays what was typed so far.
    EXPECT_EQ(Replay(ReadAll(path)).size(), keys.size()) << ReadAll(path);
  };
  Show(&screen, "Welcome", "");
  add(KeyForChar(0x0D));
  Show(&screen, "Where to?", "C:\\");
  // Typing changes one row: the keys stay on the screen's line.
  for (char c : std::string("A\\\"b c")) {
    add(KeyForChar(static_cast<uint8_t>(c)));
    screen.Write(5, 8, reinterpret_cast<const uint8_t*>(&c), 1, 0x07);
  }
  add({kExtended, 0x4B});  // LEFT
  add({'x', 0});           // no scan code: not typed text
  add({0x00, 0x3B});       // F1
  Show(&screen, "Done", "");
  add({0x80, 0x00});
  recorder->Finish();

  std::string text = ReadAll(path);
  EXPECT_EQ(text,
            "ENTER  # Welcome\n"
            "\"A\\\\\\\"b c\" LEFT RAW:78:00 F1  # Where to?\n"
            "RAW:80:00  # Done\n");
  std::vector<Key> replayed = Replay(text);
  ASSERT_EQ(replayed.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replayed[i].ch, keys[i].ch);
    EXPECT_EQ(replayed[i].scan, keys[i].scan);
  }
  std::remove(path.c_str());
}

// A field on a screen's first row: what is typed there changes the row the
// comment names, and the keys still share the screen's line. A new screen
// of one row at the same place, after Enter, starts a line of its own.
TEST(KeyRecorder, TypingInTheFirstRowKeepsTheLine) {
  std::string path = testing::TempDir() + "/keys1-" + std::to_string(getpid());
  std::string err;
  auto recorder = KeyRecorder::Open(path, &err);
  ASSERT_TRUE(recorder) << err;
  ScreenBuffer screen;
  std::string field = "Directory: C:\\";
  auto show = [&](const std::string& text) {
    screen.Fill(0, 0, kRows - 1, kColumns - 1, ' ', 0x07);
    screen.Write(3, 2, reinterpret_cast<const uint8_t*>(text.data()),
                 text.size(), 0x07);
    screen.SetCursor(3, 2 + static_cast<int>(text.size()));
  };
  show(field);
  for (char c : std::string("AB")) {
    recorder->Add(KeyForChar(static_cast<uint8_t>(c)), screen);
    show(field += c);
  }
  recorder->Add(KeyForChar(0x08), screen);
  field.pop_back();
  show(field);
  recorder->Add({kExtended, 0x4B}, screen);  // LEFT
  recorder->Add(KeyForChar(0x0D), screen);
  show("Chosen C:\\A");
  recorder->Add(KeyForChar(0x0D), screen);
  recorder->Finish();
  EXPECT_EQ(ReadAll(path),
            "\"AB\" BACKSPACE LEFT ENTER  # Directory: C:\\\n"
            "ENTER  # Chosen C:\\A\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace host::console
