// SPDX-License-Identifier: GPL-3.0-or-later
// One line of the record held as its members, without a JSON value: the
// recording drives write two or three of them for every file a run makes,
// and building, dumping and freeing a value for each cost more than the
// copy of a small file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "install/record/digest.h"
#include "install/record/value.h"

namespace install::record {

/// Where a file of the run lies, as its lines name it: its DOS path, its
/// host path ("" off host media) and the IdOf of its key (the DOS path in
/// upper case).
struct FilePlace {
  std::string dos, host;
  TextId id;
};

/// The members of one change: texts and whole numbers under keys given as
/// literals. A text is held as a view: the string it views must outlive the
/// line. Setting a key again replaces its member, as with a JSON object.
class Line {
 public:
  /// More members than any change of the record has.
  static constexpr size_t kMaxMembers = 16;

  /// A line whose "op" is op.
  explicit Line(const char* op) { Set("op", op); }

  void Set(const char* key, std::string_view text);
  void Set(const char* key, const char* text) {
    Set(key, std::string_view(text));
  }
  void Set(const char* key, int64_t number);
  // A temporary would be gone before the line is written.
  void Set(const char* key, std::string&& text) = delete;

  /// False once a member was refused for want of room: such a line is not
  /// to be written.
  bool whole() const { return !overflow_; }

  /// The same change as a JSON value.
  Json ToJson() const;
  /// True when every text (and key) is ASCII from the space up, which both
  /// JSON writers give alike: the line can be written straight from its
  /// members.
  bool Plain() const;

 private:
  friend class LineWriter;
  struct Member {
    const char* key = nullptr;
    std::string_view text;
    int64_t number = 0;
    bool is_text = false;
  };
  // The member of key, made in its place in key order when missing; null
  // when there is no room.
  Member* Slot(const char* key);

  std::array<Member, kMaxMembers> members_;  // sorted by key
  size_t count_ = 0;
  bool overflow_ = false;
};

/// Writes lines as compact JSON, its buffers kept from line to line.
class LineWriter {
 public:
  LineWriter();
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  /// Appends the line's compact JSON to out, exactly as DumpRecord writes
  /// line.ToJson(): by RapidJSON's writer straight from the members when the
  /// line is Plain(), else through the JSON value and its byte carriage.
  void Append(const Line& line, std::string* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace install::record
