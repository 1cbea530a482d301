// SPDX-License-Identifier: GPL-3.0-or-later
// Record values: texts of any bytes come back unchanged through the
// manifest's JSON, and members of the wrong kind read as their fallbacks.
#include "install/record/value.h"

#include <gtest/gtest.h>

namespace install::record {
namespace {

TEST(RecordValue, TextsOfAnyBytesRoundTrip) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  const std::string texts[] = {
      "",
      "C:\\SAMPOFF\\README.TXT",
      "quote \" and backslash \\",
      "line\r\nend\tand\x01\x1f\x7f",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // UTF-8
      "\x82\x8a\xb3\xc4\xda",                       // code page 437 bytes
      "\xc3",
      "\xe2\x82",
      "\xed\xa0\x80",      // a surrogate
      "\xc0\xaf",          // overlong
      "\xf4\x90\x80\x80",  // past U+10FFFF
      // The private-use characters that carry bytes, written as text.
      "\xef\x9e\x80 \xef\x9f\xbf \xef\x9d\xbf",
      every_byte,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Json object = Json::object();
    object["text"] = text;
    object["nested"] = Json::array({Json::object({{"line", text}})});
    const std::string dumped = DumpRecord(object);
    for (unsigned char c : dumped) EXPECT_GE(c, 0x20) << "raw control byte";
    EXPECT_EQ(dumped.find('\n'), std::string::npos);
    Json back = Json::parse(dumped);
    DecodeBytes(&back);
    EXPECT_EQ(Text(back, "text"), text);
    EXPECT_EQ(Text(back["nested"][0], "line"), text);
    // The text only deep inside a record of plain members.
    Json deep = Json::object(
        {{"op", "create"}, {"edits", Json::array({Json::array({1, text})})}});
    Json deep_back = Json::parse(DumpRecord(deep));
    DecodeBytes(&deep_back);
    EXPECT_EQ(deep_back["edits"][0][1], text);
  }
  // Valid UTF-8 stays readable in the manifest.
  Json plain = Json::object({{"t", "caf\xc3\xa9"}});
  EXPECT_EQ(DumpRecord(plain), "{\"t\":\"caf\xc3\xa9\"}");
}

TEST(RecordValue, MembersOfAnotherKindReadAsFallbacks) {
  const Json value = Json::parse(
      R"({"s":"x","i":-5,"u":18446744073709551615,"f":1.5,"b":true,"n":null,
          "a":[1],"o":{"s":"y"}})");
  EXPECT_EQ(Text(value, "s"), "x");
  EXPECT_EQ(Integer(value, "i"), -5);
  EXPECT_TRUE(Flag(value, "b"));
  EXPECT_TRUE(HasText(value, "s"));
  for (const char* key : {"i", "u", "f", "b", "n", "a", "o", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Text(value, key), "");
    EXPECT_FALSE(HasText(value, key));
  }
  for (const char* key : {"s", "u", "f", "b", "n", "a", "o", "missing"})
    EXPECT_EQ(Integer(value, key, 7), 7) << key;
  for (const char* key : {"s", "i", "n", "a", "missing"})
    EXPECT_FALSE(Flag(value, key)) << key;
  // Members of what is no object.
  for (const Json& other : {Json(), Json(3), Json("s"), Json::array({1})}) {
    EXPECT_TRUE(Member(other, "s").is_null());
    EXPECT_EQ(Text(other, "s"), "");
    EXPECT_EQ(Integer(other, "s", 9), 9);
  }
}

}  // namespace
}  // namespace install::record
