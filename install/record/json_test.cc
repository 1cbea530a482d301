// JSON writing and reading: texts of any bytes come back unchanged, and the
// reader refuses what is not one JSON value.
#include "install/record/json.h"

#include <gtest/gtest.h>

namespace install::record {
namespace {

// Checks the writer and the reader against each other and then the reader alone. Strings of
// arbitrary bytes and a nested tree must survive being dumped and parsed. Malformed, overflowing
// or too deeply nested texts must fail with a message that names an offset.
TEST(Json, TextsOfAnyBytesRoundTrip) {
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
      "\xed\xa0\x80",
      "\xc0\xaf",  // broken UTF-8
      every_byte,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Json object = Json::Object();
    object["text"] = text;
    std::string dumped = object.Dump();
    // The loop variable is unsigned because raw UTF-8 bytes could be negative as plain char and
    // fail the comparison.
    for (unsigned char c : dumped) EXPECT_GE(c, 0x20) << "raw control byte";
    Json back;
    std::string err;
    ASSERT_TRUE(Json::Parse(dumped, &back, &err)) << err << " in " << dumped;
    EXPECT_EQ(back.get("text").str(), text);
  }
}

TEST(Json, NestedValuesRoundTrip) {
  Json root = Json::Object();
  root["format"] = "ctlinstall-manifest";
  root["version"] = 1;
  // This is -(2^53 + 1), which a double cannot hold exactly, so a reader that went through
  // floating point would change it.
  root["negative"] = int64_t{-9007199254740993};
  root["flag"] = true;
  root["none"] = Json();
  Json list = Json::Array();
  for (int i = 0; i < 3; ++i) {
    Json item = Json::Object();
    item["n"] = i;
    list.push_back(item);
  }
  root["changes"] = list;
  Json back;
  std::string err;
  ASSERT_TRUE(Json::Parse(root.Dump(), &back, &err)) << err;
  EXPECT_EQ(back.Dump(), root.Dump());
  EXPECT_EQ(back.get("negative").integer(), -9007199254740993);
  // An assertion that stops the test, since the next line indexes the third element.
  ASSERT_EQ(back.get("changes").items().size(), 3u);
  EXPECT_EQ(back.get("changes").items()[2].get("n").integer(), 2);
  EXPECT_TRUE(back.get("missing").kind() == Json::Kind::kNull);
}

TEST(Json, RefusesWhatIsNotOneValue) {
  const char* bad[] = {
      "",      "{",      "[1,]",     "{\"a\" 1}",     "{\"a\":1,}",
      "[1] x", "\"open", "\"\\q\"",  "1.5",           "1e3",
      "tru",   "nul",    "\"\x01\"", "[\"\\ud800\"]", "99999999999999999999",
      "{1:2}",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Json value;
    std::string err;
    EXPECT_FALSE(Json::Parse(text, &value, &err));
    EXPECT_NE(err.find("offset"), std::string::npos);
  }
  // The brackets balance, so only the depth limit can refuse this text: the 65th opening bracket
  // is at depth 64.
  std::string deep(65, '[');
  deep += std::string(65, ']');
  Json value;
  std::string err;
  EXPECT_FALSE(Json::Parse(deep, &value, &err));
  EXPECT_TRUE(Json::Parse(" [ [ ] , { } , \"\\u00e9\\u20ac\" ] ", &value, &err))
      << err;
  EXPECT_EQ(value.items()[2].str(), "\xe9\xe2\x82\xac");
}

}  // namespace
}  // namespace install::record
