// A small JSON value with a writer and a strict reader, for the record of an
// installation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace install::record {

/// One JSON value: null, a boolean, an integer, a string, an array or an
/// object (keys kept in sorted order). Numbers are whole numbers only, which
/// is all the record holds.
class Json {
 public:
  enum class Kind { kNull, kBool, kInt, kString, kArray, kObject };

  Json() = default;
  Json(bool b) : kind_(Kind::kBool), int_(b) {}
  Json(int64_t i) : kind_(Kind::kInt), int_(i) {}
  Json(int i) : Json(static_cast<int64_t>(i)) {}
  Json(uint32_t i) : Json(static_cast<int64_t>(i)) {}
  Json(std::string s) : kind_(Kind::kString), string_(std::move(s)) {}
  Json(const char* s) : Json(std::string(s)) {}
  static Json Array() { return Json(Kind::kArray); }
  static Json Object() { return Json(Kind::kObject); }

  Kind kind() const { return kind_; }
  bool is_object() const { return kind_ == Kind::kObject; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_int() const { return kind_ == Kind::kInt; }

  /// The value as a string, integer or boolean; the fallback when it is of
  /// another kind.
  const std::string& str() const;
  int64_t integer(int64_t fallback = 0) const {
    return kind_ == Kind::kInt ? int_ : fallback;
  }
  bool boolean() const { return kind_ == Kind::kBool && int_ != 0; }

  /// Array elements; empty for other kinds.
  const std::vector<Json>& items() const { return items_; }
  void push_back(Json value) { items_.push_back(std::move(value)); }

  /// Object members. `get` gives a null value for a missing key.
  const Json& get(const std::string& key) const;
  bool has(const std::string& key) const { return members_.count(key) != 0; }
  Json& operator[](const std::string& key) { return members_[key]; }
  const std::map<std::string, Json>& members() const { return members_; }

  /// Compact JSON text, on one line.
  std::string Dump() const;

  /// Parses a whole text. False with a message naming the offset when the
  /// text is not one JSON value (nesting deeper than 64 is refused).
  static bool Parse(const std::string& text, Json* value, std::string* err);

 private:
  explicit Json(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::kNull;
  int64_t int_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::map<std::string, Json> members_;
};

/// Appends a string as a JSON string literal (quotes and escapes included).
void AppendJsonString(const std::string& text, std::string* out);

}  // namespace install::record
