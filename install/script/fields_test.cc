// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the comma tokenizer and the trimming and number helpers.
#include "install/script/fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace install::script {
namespace {

// Checks the field helpers on short texts, comparing exact positions, fields and values. AllFields
// is the calling loop the tokenizer expects: it feeds each returned position back in until npos
// and drops the empty field that comes with npos. Other tests make single calls to pin down where
// scanning stops, and the tables trace their text so that a failure shows its row.
std::vector<std::string> AllFields(const std::string& text) {
  std::vector<std::string> out;
  std::string field;
  size_t position = 0;
  while ((position = NextField(text, position, &field)) != std::string::npos)
    out.push_back(field);
  return out;
}

TEST(Fields, NextFieldSplitsAtCommasAndTrims) {
  // In "a, ,b" the scan skips the space and meets a comma, giving an empty field; in "a,\n" it
  // meets the end of the text, giving none.
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a", {"a"}},
      {"a,,b", {"a", "", "b"}},
      {"  two words \t, c ", {"two words", "c"}},
      {",a", {"", "a"}},
      {"a,", {"a"}},  // Nothing after the last comma is no field.
      {"a, ,b", {"a", "", "b"}},
      {"a,\n", {"a"}},
      {"\x80\xff , x", {"\x80\xff", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AllFields(c.text), c.fields);
  }
}

TEST(Fields, NextFieldReportsWhereTheFieldEnded) {
  // The old content shows that a call returning npos also clears the field.
  std::string field = "stale";
  EXPECT_EQ(NextField("ab,cd", 0, &field), 3u);
  EXPECT_EQ(field, "ab");
  EXPECT_EQ(NextField("ab,cd", 3, &field), 5u);
  EXPECT_EQ(field, "cd");
  EXPECT_EQ(NextField("ab,cd", 5, &field), std::string::npos);
  EXPECT_EQ(field, "");
  EXPECT_EQ(NextField("ab", std::string::npos, &field), std::string::npos);
  EXPECT_EQ(NextField("ab", 99, &field), std::string::npos);
}

TEST(Fields, TrimSkipAndDrop) {
  // The letters sit at 2 and 3 in a text of length 6. TrimEnd from 5 steps back over two spaces to
  // 3 and returns 4.
  const std::string text = "  ab  ";
  EXPECT_EQ(SkipBlanks(text), 2u);
  EXPECT_EQ(SkipBlanks(text, 4), 6u);
  EXPECT_EQ(SkipBlanks("", 0), 0u);
  EXPECT_EQ(TrimEnd(text, 2, 5), 4u);
  EXPECT_EQ(TrimEnd(text, 0, 1), 1u);   // Never below start: keeps text[start].
  EXPECT_EQ(TrimEnd(text, 3, 3), 4u);   // last <= start: after last.
  EXPECT_EQ(TrimEnd(text, 0, 99), 4u);  // Clamped to the text.
  EXPECT_EQ(TrimEnd("", 0, 0), 0u);
}

TEST(Fields, ParseNumberReadsDecimalAndWraps) {
  // Only blanks and tabs may lead a number, so "\n5" gives 0. The twenty nines wrap to 10^20 - 1
  // modulo 2^32, which is 1661992959.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},
      {"  -7x", -7},
      {"\t+3", 3},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"\n5", 0},
      {"12 34", 12},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},
      {"4294967297", 1},
      {"-2147483648", INT32_MIN},
      {"99999999999999999999", 1661992959},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseNumber(c.text), c.value);
  }
}

TEST(Fields, SplitFieldsCountsWhatIsThere) {
  // Filled beforehand so that the third slot, missing from "a, b", is seen to be emptied.
  std::string_view fields[3] = {"x", "y", "z"};
  EXPECT_EQ(SplitFields("a, b", fields, 3), 2);
  EXPECT_EQ(fields[0], "a");
  EXPECT_EQ(fields[1], "b");
  EXPECT_EQ(fields[2], "");
  EXPECT_EQ(SplitFields("a,b,c,d", fields, 3), 3);
  EXPECT_EQ(fields[2], "c");
  EXPECT_EQ(SplitFields("", fields, 3), 0);
}

TEST(Fields, EntryValueKeepsCommasAndTrailingSpaces) {
  // Positions are just after the comma, except 9, which lies past the end and must give an empty
  // value. In the first row the carriage return, code 1 and tab are cut from the end; the space
  // before them stops the cut, so both spaces stay.
  struct Case {
    std::string text;
    size_t position;
    std::string value;
  } cases[] = {
      {"k, \tArial=A,B  \t\x01\r", 2, "Arial=A,B  "},
      {"k,", 2, ""},
      {"k,  \t", 2, ""},
      {"k,x\x7f", 2, "x"},
      {"k,x", 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EntryValueView(c.text, c.position), c.value);
  }
}

}  // namespace
}  // namespace install::script
