// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the Store that owns the records of the script model.
#include "install/script/model.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace install::script {
namespace {

TEST(Store, RecordsStayPutAndKeepTheirValuesWhileMoreAreAdded) {
  Store store;
  std::vector<ScreenLine*> lines;
  std::vector<Definition*> definitions;
  // Enough records that a store moving them as it grows would show it.
  for (int i = 0; i < 40000; ++i) {
    ScreenLine* line = store.New<ScreenLine>();
    EXPECT_TRUE(line->text.empty());
    EXPECT_EQ(line->next, nullptr);
    line->text =
        "line " + std::to_string(i) + " long enough to live on the heap";
    if (!lines.empty()) lines.back()->next = line;
    lines.push_back(line);
    Definition* definition = store.New<Definition>();
    EXPECT_EQ(definition->assigned, 0);
    EXPECT_FALSE(definition->named);
    definition->name = std::to_string(i);
    definitions.push_back(definition);
  }
  for (int i = 0; i < 40000; ++i) {
    ASSERT_EQ(lines[i]->text,
              "line " + std::to_string(i) + " long enough to live on the heap");
    ASSERT_EQ(lines[i]->next, i + 1 < 40000 ? lines[i + 1] : nullptr);
    ASSERT_EQ(definitions[i]->name, std::to_string(i));
    if (i > 0) {
      ASSERT_NE(lines[i], lines[i - 1]);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(lines[i]) % alignof(ScreenLine),
                0u);
    }
  }
}

/// An argument record that counts how many of its kind are alive.
struct CountedArgument : Argument {
  static int alive;
  std::string payload = std::string(40, 'p');
  CountedArgument() { ++alive; }
  ~CountedArgument() override { --alive; }
};
int CountedArgument::alive = 0;

TEST(Store, EndsEveryRecordOnceAndSurvivesAMove) {
  {
    Store first;
    std::vector<CountedArgument*> made;
    for (int i = 0; i < 3000; ++i) made.push_back(first.New<CountedArgument>());
    EXPECT_EQ(CountedArgument::alive, 3000);

    Store second(std::move(first));
    EXPECT_EQ(CountedArgument::alive, 3000);
    EXPECT_EQ(made.back()->payload, std::string(40, 'p'));
    second.New<CountedArgument>();

    Store third;
    third.New<CountedArgument>();
    third = std::move(second);  // The record third held goes; second's move in.
    EXPECT_EQ(CountedArgument::alive, 3001);
    EXPECT_EQ(made.front()->payload, std::string(40, 'p'));
  }
  EXPECT_EQ(CountedArgument::alive, 0);
}

}  // namespace
}  // namespace install::script
