// SPDX-License-Identifier: GPL-3.0-or-later
// The headless console: keys from a keys file, screens appended to a
// transcript, no terminal touched.
#include "host/console/headless_console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/console/key_codes.h"

namespace host::console {
namespace {

// Turns the whole keys text into a vector of Key up front and then replays it, so a bad token is
// reported before a console exists or the transcript is opened. ParseKeys splits the text into
// tokens, handing quoted ones to TypeText and bare ones to BareTokenKey; OpenWithKeys then opens
// the transcript and builds the HeadlessConsole. Until Finish closes the transcript, key reads,
// snapshots and pauses each add a dump of the screen, numbered by one counter.
constexpr size_t kShownTokenMax = 60;  // longer tokens are cut in messages

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// A comment may follow a key without a space: a#note is the key a. A bare # therefore never
// reaches BareTokenKey and has to be quoted or given as RAW.
bool IsTokenEnd(char c) { return IsSpace(c) || c == '#'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte written as one or two hex digits.
bool ParseHexByte(std::string_view text, uint8_t* value) {
  // Two digits at most keep result within 0 to 255, so the cast loses nothing: 1C gives 1 * 16 +
  // 12 = 28.
  if (text.empty() || text.size() > 2) return false;
  int result = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    result = result * 16 + digit;
  }
  *value = static_cast<uint8_t>(result);
  return true;
}

// RAW:cc:ss with "RAW" in any case.
bool ParseRaw(std::string_view token, Key* key) {
  if (token.size() < 4) return false;
  std::string_view prefix = token.substr(0, 4);
  if ((prefix[0] != 'R' && prefix[0] != 'r') ||
      (prefix[1] != 'A' && prefix[1] != 'a') ||
      (prefix[2] != 'W' && prefix[2] != 'w') || prefix[3] != ':')
    return false;
  std::string_view rest = token.substr(4);
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  // RAW:E0:48 gives ch 0xE0 and scan 0x48. A further colon falls into the scan part, where
  // HexDigit refuses it. ch may already be set when the scan part fails, so key counts only on
  // true.
  return ParseHexByte(rest.substr(0, colon), &key->ch) &&
         ParseHexByte(rest.substr(colon + 1), &key->scan);
}

// The key that types the code point: ASCII with its US scan code, anything
// else code page 437 has with scan code 0.
bool KeyForCodePoint(char32_t cp, Key* key) {
  if (cp < 0x80) {
    *key = KeyForChar(static_cast<uint8_t>(cp));
    return true;
  }
  int byte = Cp437FromCodePoint(cp);
  if (byte < 0) return false;
  *key = Key{static_cast<uint8_t>(byte), 0};
  return true;
}

// Keys for every character of a UTF-8 text; false at the first character that
// is no valid UTF-8 or that code page 437 lacks.
bool TypeText(std::string_view text, std::vector<Key>* keys) {
  while (!text.empty()) {
    char32_t cp;
    size_t length = DecodeUtf8(text, &cp);
    Key key;
    // Refusing length 0 also keeps the loop from spinning without consuming text.
    if (length == 0 || !KeyForCodePoint(cp, &key)) return false;
    keys->push_back(key);
    text.remove_prefix(length);
  }
  return true;
}

bool BareTokenKey(std::string_view token, Key* key) {
  if (NamedKey(token, key) || ParseRaw(token, key)) return true;
  char32_t cp;
  // Comparing with the token's size demands exactly one character: ab decodes to one byte of two
  // and is refused.
  return DecodeUtf8(token, &cp) == token.size() && KeyForCodePoint(cp, key);
}

std::string Shown(std::string_view token) {
  std::string out(1, '\'');
  out.append(token.substr(0, kShownTokenMax));
  if (token.size() > kShownTokenMax) out.append("...");
  out.push_back('\'');
  return out;
}

class HeadlessConsole : public Console {
 public:
  HeadlessConsole(std::vector<Key> keys, std::string keys_name,
                  FILE* transcript)
      : keys_(std::move(keys)),
        keys_name_(std::move(keys_name)),
        transcript_(transcript) {}
  // The base class and its screen_ still exist here, so the last dump can be written even if
  // nobody called Finish.
  ~HeadlessConsole() override { Finish(); }

  bool ReadKey(Key* key) override {
    if (finished_) return false;
    // Dumped before the check for remaining keys, so the transcript also shows the screen that was
    // waiting when the keys ran out.
    Dump();
    if (next_ == keys_.size()) {
      std::fprintf(stderr, "ctlinstall: no more keys in %s\n",
                   keys_name_.c_str());
      return false;
    }
    *key = keys_[next_++];
    return true;
  }
  void FlushKeys() override {}
  void Beep() override { Append("BEEP\n"); }
  void Present() override {}
  void Snapshot() override {
    if (!finished_) Dump();
  }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {
    if (finished_) return;
    // Makes a second call return early: an explicit Finish followed by the destructor gives one
    // final dump and one fclose.
    finished_ = true;
    Dump();
    if (transcript_ != nullptr) std::fclose(transcript_);
    // Append tests this pointer, so a Beep after Finish writes nothing.
    transcript_ = nullptr;
  }

 protected:
  void NotePause(int seconds) override {
    if (finished_) return;
    Append("PAUSE " + std::to_string(seconds) + "\n");
    Dump();
  }

 private:
  void Dump() {
    // Numbers start at 1 for each console, even when the file already holds dumps of an earlier
    // run.
    if (transcript_ != nullptr) Append(ScreenDump(screen_, ++dumps_));
  }
  // Flushed at once, so the transcript is complete however the process ends.
  void Append(const std::string& text) {
    if (transcript_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), transcript_);
    std::fflush(transcript_);
  }

  std::vector<Key> keys_;
  size_t next_ = 0;        // index of the next key to hand out
  std::string keys_name_;  // the keys file, for the message at the end
  FILE* transcript_;       // appended to; null without a transcript
  int dumps_ = 0;          // screens written so far
  bool finished_ = false;
};

std::unique_ptr<Console> OpenWithKeys(std::vector<Key> keys,
                                      std::string keys_name,
                                      const std::string& screens_path,
                                      std::string* err) {
  FILE* transcript = nullptr;
  if (!screens_path.empty()) {
    // Mode a keeps what the file already holds; e closes the descriptor on exec, so started
    // programs do not inherit it. The console built below owns the stream and closes it in Finish.
    transcript = std::fopen(screens_path.c_str(), "ae");
    if (transcript == nullptr) {
      *err = screens_path + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  return std::make_unique<HeadlessConsole>(std::move(keys),
                                           std::move(keys_name), transcript);
}

bool ReadWholeFile(const std::string& path, std::string* text,
                   std::string* err) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text->append(buffer, got);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  bool failed = std::ferror(file) != 0;
  // Saved first because fclose may change errno.
  int error = errno;
  std::fclose(file);
  if (failed) *err = path + ": " + std::strerror(error);
  return !failed;
}

}  // namespace

bool ParseKeys(std::string_view text, const std::string& name,
               std::vector<Key>* keys, std::string* err) {
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  // Captures line by reference, so a message carries the line current at the failure. No token
  // spans a line feed, so that is the token's own line.
  auto fail = [&](const char* what, size_t start, size_t end) {
    *err = name + ":" + std::to_string(line) + ": " + what + ": " +
           Shown(text.substr(start, end - start));
    return false;
  };
  while (i < n) {
    char c = text[i];
    // The only place lines are counted. The comment skip and the quoted scan both stop in front of
    // the line feed and leave it for this check.
    if (c == '\n') ++line;
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    size_t start = i;
    if (c == '"') {
      std::string typed;
      bool closed = false;
      for (++i; i < n && text[i] != '\n';) {
        if (text[i] == '\\' && i + 1 < n &&
            (text[i + 1] == '"' || text[i + 1] == '\\')) {
          typed += text[i + 1];
          i += 2;
        } else if (text[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          typed += text[i++];
        }
      }
      if (!closed) return fail("unterminated text", start, i);
      // A closing quote must be followed by white space, # or the end of the text. For "ab"c the
      // scan runs on so that the message shows the whole token.
      if (i < n && !IsTokenEnd(text[i])) {
        while (i < n && !IsTokenEnd(text[i])) ++i;
        return fail("not a key", start, i);
      }
      // Empty quotes are accepted and add no key. On failure keys still holds what was parsed
      // before the bad character; both openers then drop the vector.
      if (!TypeText(typed, keys))
        return fail("text with a character outside code page 437", start, i);
      continue;
    }
    while (i < n && !IsTokenEnd(text[i])) ++i;
    Key key;
    if (!BareTokenKey(text.substr(start, i - start), &key))
      return fail("not a key", start, i);
    keys->push_back(key);
  }
  return true;
}

std::string ScreenDump(const ScreenBuffer& screen, int number) {
  std::string out = "=== screen " + std::to_string(number) + " cursor " +
                    std::to_string(screen.cursor_row()) + "," +
                    std::to_string(screen.cursor_column()) + " ===\n";
  // Blank rows are written too, unlike in ScreenText, so each entry has 26 lines and a row keeps
  // its place.
  for (int row = 0; row < kRows; ++row) {
    out += screen.RowText(row);
    out += '\n';
  }
  return out;
}

std::unique_ptr<Console> OpenHeadless(const std::string& keys_path,
                                      const std::string& screens_path,
                                      std::string* err) {
  std::string text;
  if (!ReadWholeFile(keys_path, &text, err)) return nullptr;
  std::vector<Key> keys;
  if (!ParseKeys(text, keys_path, &keys, err)) return nullptr;
  return OpenWithKeys(std::move(keys), keys_path, screens_path, err);
}

std::unique_ptr<Console> OpenHeadlessFromText(const std::string& keys_text,
                                              const std::string& screens_path,
                                              std::string* err) {
  std::vector<Key> keys;
  // The word keys stands in for a file name, in parse errors (keys:1: ...) and in the message when
  // the keys run out.
  if (!ParseKeys(keys_text, "keys", &keys, err)) return nullptr;
  return OpenWithKeys(std::move(keys), "keys", screens_path, err);
}

}  // namespace host::console
