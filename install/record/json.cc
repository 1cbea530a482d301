// JSON text: compact writing, and a recursive-descent reader with a depth
// limit, strict about what it accepts.
#include "install/record/json.h"

#include <cerrno>
#include <cstdlib>

namespace install::record {
namespace {

constexpr int kMaxDepth = 64;

// Reads one text in a single forward pass. It holds only a reference to the text, so the text must
// outlive it.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  // Blanks may surround the value, but anything else after it is refused. On failure the value may
  // already be partly filled, because arrays and objects are built in place. The offset is where
  // reading stopped, which can be just past the offending character.
  bool Document(Json* value, std::string* err) {
    Blank();
    if (!Value(value, 0)) {
      *err = error_ + " at offset " + std::to_string(pos_);
      return false;
    }
    Blank();
    if (pos_ != s_.size()) {
      *err = "text after the value at offset " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  bool Fail(const char* what) {
    error_ = what;
    return false;
  }
  void Blank() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' ||
                                s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  bool Literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(pos_, n, word) != 0) return Fail("unknown word");
    pos_ += n;
    return true;
  }

  bool Value(Json* value, int depth) {
    // The outermost value has depth 0, so 64 nested empty arrays pass and a 65th level fails. This
    // bounds the recursion, and with it the stack that a hostile or damaged text can use.
    if (depth >= kMaxDepth) return Fail("nesting too deep");
    if (pos_ >= s_.size()) return Fail("unexpected end");
    char c = s_[pos_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      std::string text;
      if (!String(&text)) return false;
      *value = Json(std::move(text));
      return true;
    }
    // The comma expression stores the value and yields true, so a matched word both assigns and
    // succeeds.
    if (c == 't') return Literal("true") && (*value = Json(true), true);
    if (c == 'f') return Literal("false") && (*value = Json(false), true);
    if (c == 'n') return Literal("null") && (*value = Json(), true);
    // Every other character ends up here, so a stray letter or a closing bracket is reported as
    // "not a value".
    return Number(value);
  }

  bool Number(Json* value) {
    size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    size_t digits = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == digits) return Fail("not a value");
    if (pos_ < s_.size() &&
        (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E'))
      return Fail("only whole numbers are expected");
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    long long n = std::strtoll(s_.c_str() + start, nullptr, 10);
    if (errno == ERANGE) return Fail("number out of range");
    *value = Json(static_cast<int64_t>(n));
    return true;
  }

  bool Hex4(unsigned* code) {
    // The position never passes the end of the text, so this subtraction cannot wrap around.
    if (s_.size() - pos_ < 4) return Fail("short escape");
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[pos_++];
      *code <<= 4;
      if (h >= '0' && h <= '9')
        *code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        *code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        *code |= static_cast<unsigned>(h - 'A' + 10);
      else
        return Fail("bad escape");
    }
    return true;
  }

  // Splits the code into groups of six bits behind a lead byte that tells the length. For example
  // 0x20AC gives E2 82 AC.
  static void Utf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | code >> 6);
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | code >> 12);
      *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | code >> 18);
      *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool String(std::string* out) {
    ++pos_;  // the opening quote
    while (pos_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      // A backslash as the last character leaves the loop, not a switch, and so ends as an
      // unterminated string.
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          unsigned code;
          if (!Hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low;
            if (s_.compare(pos_, 2, "\\u") != 0) return Fail("lone surrogate");
            pos_ += 2;
            // The test stops at a failed Hex4, so low is compared only once it has been set.
            if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000)
              return Fail("lone surrogate");
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return Fail("lone surrogate");
          }
          // \u0000 to \u00FF stand for one byte each, so texts that are
          // not UTF-8 come back as they were written.
          if (code < 0x100)
            *out += static_cast<char>(code);
          else
            Utf8(code, out);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }

  bool Array(Json* value, int depth) {
    ++pos_;
    *value = Json::Array();
    Blank();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Json item;
      Blank();
      // After a comma a value must follow, so in "[1,]" the bracket reaches Value and is refused.
      if (!Value(&item, depth + 1)) return false;
      value->push_back(std::move(item));
      Blank();
      if (pos_ >= s_.size()) return Fail("unterminated array");
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (s_[pos_++] != ',') return Fail("expected , or ]");
    }
  }

  bool Object(Json* value, int depth) {
    ++pos_;
    *value = Json::Object();
    Blank();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      Blank();
      if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("expected a key");
      std::string key;
      if (!String(&key)) return false;
      Blank();
      if (pos_ >= s_.size() || s_[pos_++] != ':') return Fail("expected :");
      Blank();
      // The member is read in full before it is stored under its key. When a key is repeated, the
      // last value replaces the earlier one.
      Json member;
      if (!Value(&member, depth + 1)) return false;
      (*value)[key] = std::move(member);
      Blank();
      if (pos_ >= s_.size()) return Fail("unterminated object");
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      if (s_[pos_++] != ',') return Fail("expected , or }");
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
  std::string error_;
};

// Appends to one shared string, so nested values need no temporary texts. Members come in the
// map's sorted key order, so equal trees give equal text.
void Dump(const Json& v, std::string* out) {
  switch (v.kind()) {
    case Json::Kind::kNull:
      *out += "null";
      break;
    case Json::Kind::kBool:
      *out += v.boolean() ? "true" : "false";
      break;
    case Json::Kind::kInt:
      *out += std::to_string(v.integer());
      break;
    case Json::Kind::kString:
      AppendJsonString(v.str(), out);
      break;
    case Json::Kind::kArray: {
      *out += '[';
      bool first = true;
      for (const Json& item : v.items()) {
        if (!first) *out += ',';
        first = false;
        Dump(item, out);
      }
      *out += ']';
      break;
    }
    case Json::Kind::kObject: {
      *out += '{';
      bool first = true;
      for (const auto& [key, member] : v.members()) {
        if (!first) *out += ',';
        first = false;
        AppendJsonString(key, out);
        *out += ':';
        Dump(member, out);
      }
      *out += '}';
      break;
    }
  }
}

}  // namespace

const std::string& Json::str() const {
  // A static empty string, so that the returned reference stays valid for values of other kinds.
  static const std::string kEmpty;
  return kind_ == Kind::kString ? string_ : kEmpty;
}

const Json& Json::get(const std::string& key) const {
  // One shared null stands in for missing keys. As it has no members itself, calls to get can be
  // chained through absent keys without a check at each step.
  static const Json kNull;
  auto it = members_.find(key);
  return it == members_.end() ? kNull : it->second;
}

std::string Json::Dump() const {
  std::string out;
  // The qualifier is needed: inside the member function, plain Dump would find only the member of
  // that name.
  record::Dump(*this, &out);
  return out;
}

bool Json::Parse(const std::string& text, Json* value, std::string* err) {
  return Reader(text).Document(value, err);
}

namespace {

// The length of the valid UTF-8 sequence starting at text[i], or 0.
size_t Utf8Length(const std::string& text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // Lead bytes below C2 are continuation bytes or could only start overlong forms, so they get 0.
  // F5 and above fall into the 3 case here and are turned away by the next line.
  size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c >= 0xF5 || text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  // Reading the second byte is in bounds, since n is at least 2 and the length was checked above.
  unsigned char d = static_cast<unsigned char>(text[i + 1]);
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) ||
      (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
    return 0;  // overlong, surrogate or past U+10FFFF
  return n;
}

}  // namespace

void AppendJsonString(const std::string& text, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        *out += "\\\"";
        continue;
      case '\\':
        *out += "\\\\";
        continue;
      case '\n':
        *out += "\\n";
        continue;
      case '\r':
        *out += "\\r";
        continue;
      case '\t':
        *out += "\\t";
        continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      *out += static_cast<char>(c);
    } else if (size_t n = c >= 0x80 ? Utf8Length(text, i) : 0; n > 0) {
      out->append(text, i, n);
      // The loop's own increment steps over the last byte of the sequence.
      i += n - 1;
    } else {
      // A control character, or a byte that is no UTF-8 (a code page 437
      // name): \u00XX, which the reader turns back into that one byte.
      *out += "\\u00";
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    }
  }
  *out += '"';
}

}  // namespace install::record
