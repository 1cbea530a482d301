// SPDX-License-Identifier: GPL-3.0-or-later
// Record values: tolerant member access and the byte-text carriage.
#include "install/record/value.h"

#include <limits>
#include <vector>

namespace install::record {
namespace {

const Json kNull;
const std::string kEmpty;

// The length of the valid UTF-8 sequence at text[i], 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are invalid).
size_t Utf8Length(const std::string& text, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

// A character of the range that carries single bytes: EF 9E xx or EF 9F xx.
bool CarriesByte(const std::string& text, size_t i, size_t n) {
  return n == 3 && static_cast<unsigned char>(text[i]) == 0xEF &&
         (static_cast<unsigned char>(text[i + 1]) & 0xFE) == 0x9E;
}

std::string Encode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += text[i++];
      continue;
    }
    size_t n = Utf8Length(text, i);
    if (n > 0 && !CarriesByte(text, i, n)) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    // U+F700 + c, as UTF-8.
    out += '\xEF';
    out += static_cast<char>(c < 0xC0 ? 0x9E : 0x9F);
    out += static_cast<char>(0x80 | (c & 0x3F));
    ++i;
  }
  return out;
}

std::string Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && CarriesByte(text, i, 3) &&
        (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      const bool high = static_cast<unsigned char>(text[i + 1]) == 0x9F;
      out +=
          static_cast<char>((high ? 0xC0 : 0x80) |
                            (static_cast<unsigned char>(text[i + 2]) & 0x3F));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Without recursion: a hostile manifest may nest as deep as its length.
template <typename F>
void EachString(Json* value, F f) {
  std::vector<Json*> pending = {value};
  while (!pending.empty()) {
    Json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      std::string& s = v->get_ref<std::string&>();
      s = f(s);
    } else if (v->is_structured()) {
      for (Json& item : *v) pending.push_back(&item);
    }
  }
}

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// True when a string of the value, or a key of one of its objects, holds a
// byte past ASCII. The members of the value itself are looked at in place;
// only nested values take the list.
bool NeedsEncoding(const Json& value) {
  if (value.is_string()) return !IsAscii(value.get_ref<const std::string&>());
  if (!value.is_structured()) return false;
  std::vector<const Json*> pending;
  auto look = [&](const Json& v) {
    if (v.is_string()) return !IsAscii(v.get_ref<const std::string&>());
    if (v.is_structured()) pending.push_back(&v);
    return false;
  };
  auto members = [&](const Json& v) {
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it)
        if (!IsAscii(it.key()) || look(it.value())) return true;
    } else {
      for (const Json& item : v)
        if (look(item)) return true;
    }
    return false;
  };
  if (members(value)) return true;
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (members(*v)) return true;
  }
  return false;
}

}  // namespace

const Json& Member(const Json& value, const char* key) {
  if (!value.is_object()) return kNull;
  auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

const std::string& Text(const Json& value, const char* key) {
  const Json& member = Member(value, key);
  return member.is_string() ? member.get_ref<const std::string&>() : kEmpty;
}

int64_t Integer(const Json& value, const char* key, int64_t fallback) {
  const Json& member = Member(value, key);
  if (member.is_number_unsigned()) {
    auto u = member.get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? static_cast<int64_t>(u)
               : fallback;
  }
  return member.is_number_integer() ? member.get<int64_t>() : fallback;
}

bool Flag(const Json& value, const char* key) {
  const Json& member = Member(value, key);
  return member.is_boolean() && member.get<bool>();
}

bool HasText(const Json& value, const char* key) {
  return Member(value, key).is_string();
}

std::string DumpRecord(const Json& value) {
  // Most records hold ASCII text only, which encoding leaves as it is:
  // those are written as they are, without a copy of the value.
  if (!NeedsEncoding(value))
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  Json copy = value;
  EncodeBytes(&copy);
  // Every string is valid UTF-8 now; replace only guards against a throw.
  return copy.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void EncodeBytes(Json* value) { EachString(value, Encode); }
void DecodeBytes(Json* value) { EachString(value, Decode); }

}  // namespace install::record
