// SPDX-License-Identifier: GPL-3.0-or-later
// Record lines: what a line writes from its members is byte for byte what
// the JSON value of the same change dumps, whatever the texts hold.
#include "install/record/line.h"

#include <gtest/gtest.h>

#include <limits>

namespace install::record {
namespace {

TEST(RecordLine, WritesWhatTheValueOfTheChangeDumps) {
  const std::string long_path =
      "C:\\" + std::string(300, 'L') + "\\" + std::string(200, 'F');
  const struct {
    std::string dos, host;
    bool plain;  // written straight from the members
  } places[] = {
      {"C:\\OUT\\D000\\F00000.DAT", "/tmp/c/OUT/D000/F00000.DAT", true},
      {"C:\\MY FILES\\A B.TXT", "/tmp/c/MY FILES/A B.TXT", true},
      {"C:\\Q\"UOTE", "/tmp/\"q\"/'s'", true},
      {"C:\\\\BACK\\\\", "/tmp/back\\slash\\", true},
      {"C:\\{}[]:,~\x7f", "/tmp/{\"a\":[1,2]}", true},
      {long_path, "/tmp" + long_path, true},
      {"C:\\TAB\tNAME", "/tmp/nl\nname\r", false},
      {"C:\\CTRL\x01\x0b\x1f", "/tmp/ctrl\x1a", false},
      {"C:\\CAF\xc3\xa9", "/tmp/caf\xc3\xa9", false},  // valid UTF-8
      // Code page bytes, from 0x80 up, and a character of the range that
      // carries such bytes.
      {"C:\\GR\x9a\x81SSE\\\x82T\x8a.TXT", "/tmp/plain", false},
      {"C:\\PLAIN", "/tmp/\xef\x9e\x80", false},
      {"C:\\PLAIN", "/tmp/\xc3", false},  // cut short
      {"C:\\PLAIN", "", true},            // off host media
  };
  LineWriter writer;  // one for all, as the manifest has
  for (const auto& place : places) {
    SCOPED_TRACE(place.dos + " | " + place.host);
    const std::string digest = "2333070fa40fd575e3a19da01a8e4f7a";
    // A create and its completion, members set in no particular order, the
    // way the recording drives build them.
    Line create("create");
    create.Set("dos", place.dos);
    if (!place.host.empty()) create.Set("host", place.host);
    create.Set("will_hold", int64_t{1378});
    create.Set("will_digest", digest);
    create.Set("time", "2027-01-03 05:45:35");
    Json create_value = Json::object();
    create_value["op"] = "create";
    create_value["dos"] = place.dos;
    if (!place.host.empty()) create_value["host"] = place.host;
    create_value["will_hold"] = 1378;
    create_value["will_digest"] = digest;
    create_value["time"] = "2027-01-03 05:45:35";

    Line written("create");
    written.Set("dos", place.dos);
    if (!place.host.empty()) written.Set("host", place.host);
    written.Set("op", "written");  // set again: replaced
    written.Set("size", int64_t{-1});
    written.Set("size", std::numeric_limits<int64_t>::max());
    written.Set("change", std::numeric_limits<int64_t>::min());
    written.Set("digest", digest);
    Json written_value = Json::object();
    written_value["dos"] = place.dos;
    if (!place.host.empty()) written_value["host"] = place.host;
    written_value["op"] = "written";
    written_value["size"] = std::numeric_limits<int64_t>::max();
    written_value["change"] = std::numeric_limits<int64_t>::min();
    written_value["digest"] = digest;

    for (const auto& [line, value] :
         {std::pair<const Line&, const Json&>{create, create_value},
          {written, written_value}}) {
      EXPECT_EQ(line.Plain(), place.plain);
      EXPECT_TRUE(line.whole());
      std::string text = "\n,";  // appended to what is there
      writer.Append(line, &text);
      EXPECT_EQ(text, "\n," + DumpRecord(value));
      EXPECT_EQ(line.ToJson(), value);
    }
  }
}

TEST(RecordLine, RefusesMembersPastItsRoom) {
  static const char* const keys[] = {"k00", "k01", "k02", "k03", "k04", "k05",
                                     "k06", "k07", "k08", "k09", "k10", "k11",
                                     "k12", "k13", "k14", "k15", "k16"};
  static_assert(std::size(keys) > Line::kMaxMembers);
  Line line("op");  // "op" takes one place
  for (size_t i = 0; i + 1 < Line::kMaxMembers; ++i)
    line.Set(keys[i], static_cast<int64_t>(i));
  line.Set(keys[0], int64_t{7});  // a member replaced takes no room
  EXPECT_TRUE(line.whole());
  line.Set(keys[Line::kMaxMembers], int64_t{1});
  EXPECT_FALSE(line.whole());
  EXPECT_EQ(line.ToJson().size(), Line::kMaxMembers);
}

}  // namespace
}  // namespace install::record
