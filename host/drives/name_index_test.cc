// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the remembered directory name lists and their validity rule.
#include "host/drives/name_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/drives/drive_test_util.h"

namespace host::drives {
namespace {

using test_util::TempDir;
using test_util::WriteFile;
using Lookup = NameIndexCache::Lookup;

TEST(NameIndex, StampSettledOnlyWhenALaterChangeMustShow) {
  const timespec tick{100, 500};
  struct Case {
    const char* name;
    timespec stamp;
    timespec after;  // the clock after the status call
    bool settled;
  } cases[] = {
      {"older than the tick", {100, 499}, tick, true},
      {"seconds older", {99, 900}, tick, true},
      {"equal to the tick", {100, 500}, tick, false},
      {"finer than a tick that stood still", {100, 501}, tick, true},
      {"newer while the tick moved", {100, 501}, {100, 900}, false},
      {"equal while the tick moved", {100, 500}, {100, 900}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StampSettled(c.stamp, tick, c.after), c.settled);
  }
}

TEST(NameIndex, PicksExactThenCapitalsThenSmallest) {
  struct Case {
    const char* want;
    std::vector<std::string> names;
    const char* pick;  // nullptr: none
  } cases[] = {
      {"Read.me", {"READ.ME", "read.me", "Read.me"}, "Read.me"},
      {"read.me", {"Read.me", "READ.ME", "rEad.me"}, "READ.ME"},
      {"read.me", {"rEad.me", "Read.me"}, "Read.me"},
      {"read.me", {"readme", "read.mex", "reed.me"}, nullptr},
      {"\xe4.txt", {"\xc4.TXT", "\xe4.TXT"}, "\xe4.TXT"},  // only A-Z fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    NamePicker picker(c.want);
    for (const std::string& n : c.names) picker.Offer(n);
    std::string got;
    ASSERT_EQ(picker.Result(&got), c.pick != nullptr);
    if (c.pick) {
      EXPECT_EQ(got, c.pick);
    }
  }
}

class NameIndexCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    for (const char* name : {"Alpha.txt", "beta.TXT", "GAMMA"})
      WriteFile(dir_ / name, "");
    Settle();
  }
  // Lets the directory's change times fall behind the clock's tick, so that
  // its list may be kept.
  void Settle() { usleep(30000); }
  struct stat Status() {
    struct stat st;
    EXPECT_EQ(stat(dir_.path().c_str(), &st), 0);
    return st;
  }
  Lookup Load(NameIndexCache* cache, const std::string& want,
              std::string* name) {
    int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return cache->Load(fd, Status(), want, name);
  }
  TempDir dir_;
};

TEST_F(NameIndexCacheTest, KeepsAListUntilTheDirectoryChanges) {
  NameIndexCache cache;
  std::string name;
  EXPECT_EQ(cache.Find(Status(), "ALPHA.TXT", &name), Lookup::kUnknown);
  ASSERT_EQ(Load(&cache, "ALPHA.TXT", &name), Lookup::kFound);
  EXPECT_EQ(name, "Alpha.txt");
  EXPECT_EQ(cache.Find(Status(), "Beta.txt", &name), Lookup::kFound);
  EXPECT_EQ(name, "beta.TXT");
  EXPECT_EQ(cache.Find(Status(), "DELTA", &name), Lookup::kAbsent);

  // A change made elsewhere, right away: the list is no longer used.
  ASSERT_EQ(rename((dir_ / "GAMMA").c_str(), (dir_ / "delta").c_str()), 0);
  EXPECT_EQ(cache.Find(Status(), "DELTA", &name), Lookup::kUnknown);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(Load(&cache, "DELTA", &name), Lookup::kFound);
  EXPECT_EQ(name, "delta");
}

TEST_F(NameIndexCacheTest, TakesOurOwnNewNames) {
  NameIndexCache cache;
  std::string name;
  ASSERT_EQ(Load(&cache, "NEW.TXT", &name), Lookup::kAbsent);
  struct stat before = Status();
  ASSERT_EQ(cache.Find(before, "NEW.TXT", &name), Lookup::kAbsent);
  WriteFile(dir_ / "New.Txt", "");
  cache.Added(before, AT_FDCWD, dir_.path(), "New.Txt");
  // Kept with the name, or dropped when the new times are not settled; never
  // an answer without it.
  Lookup after = cache.Find(Status(), "NEW.TXT", &name);
  ASSERT_NE(after, Lookup::kAbsent);
  if (after == Lookup::kFound) {
    EXPECT_EQ(name, "New.Txt");
  }
  // A list that was not valid for `before` takes nothing.
  cache.Added(before, AT_FDCWD, dir_.path(), "Other");
  EXPECT_NE(cache.Find(Status(), "OTHER", &name), Lookup::kFound);
}

TEST_F(NameIndexCacheTest, KeepsAFewDirectoriesAndRefusesAnother) {
  NameIndexCache cache(1);  // one list
  std::string name;
  ASSERT_EQ(Load(&cache, "X", &name), Lookup::kAbsent);
  TempDir other;
  WriteFile(other / "ONE", "");
  Settle();
  int fd = open(other.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  ASSERT_EQ(stat(other.path().c_str(), &st), 0);
  ASSERT_EQ(cache.Load(fd, st, "one", &name), Lookup::kFound);
  EXPECT_EQ(cache.size(), 1u);  // the first list made room
  EXPECT_EQ(cache.Find(Status(), "X", &name), Lookup::kUnknown);
  // A descriptor of another directory than the status names is refused.
  fd = open(other.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(cache.Load(fd, Status(), "one", &name), Lookup::kUnknown);

  // Room by names: the three of dir_ and the one of `other` do not fit
  // in three together, so the older list goes; alone, any list stays.
  NameIndexCache few(8, nullptr, 3);
  ASSERT_EQ(Load(&few, "X", &name), Lookup::kAbsent);
  EXPECT_EQ(few.size(), 1u);
  fd = open(other.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(few.Load(fd, st, "one", &name), Lookup::kFound);
  EXPECT_EQ(few.size(), 1u);
  EXPECT_EQ(few.Find(Status(), "X", &name), Lookup::kUnknown);
  EXPECT_EQ(few.Find(st, "ONE", &name), Lookup::kFound);
}

// Every answer of the cache, after each of a run of changes made by us (and
// told to the cache) or by someone else with plain calls (not told), against
// a lookup in a fresh listing of the directory. Our own changes must not make
// the list be read again, in the tick they were made in or any later one.
TEST_F(NameIndexCacheTest, AnswersAsAFreshListingThroughChanges) {
  NameIndexCache cache;  // the real clock
  enum Op {
    kMake,
    kRemove,
    kRename,
    kOutsideMake,
    kOutsideRemove,
    kOutsideRename
  };
  struct Step {
    Op op;
    const char* name;
    const char* to;  // of a rename
  } steps[] = {
      {kMake, "new.txt", nullptr},
      {kMake, "NEW.TXT", nullptr},  // a case variant beside it
      {kRemove, "new.txt", nullptr},
      {kRename, "Alpha.txt", "ALPHA.TXT"},  // a change of case only
      {kRename, "GAMMA", "Delta"},
      {kOutsideMake, "epsilon", nullptr},
      {kMake, "Zeta", nullptr},
      {kOutsideRename, "beta.TXT", "Theta"},
      {kOutsideRemove, "NEW.TXT", nullptr},
      {kRemove, "Delta", nullptr},
  };
  const char* probes[] = {"NEW.TXT", "new.txt", "alpha.txt", "BETA.TXT",
                          "gamma",   "DELTA",   "EPSILON",   "zeta",
                          "theta",   "missing"};
  auto fresh = [&](const std::string& want, std::string* name) {
    NamePicker picker(want);
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* e = readdir(d)) picker.Offer(e->d_name);
    closedir(d);
    return picker.Result(name);
  };
  auto answer = [&](const std::string& want, std::string* name) {
    Lookup got = cache.Find(Status(), want, name);
    if (got == Lookup::kUnknown) got = Load(&cache, want, name);
    return got;
  };
  std::string name;
  ASSERT_EQ(Load(&cache, "ANY", &name), Lookup::kAbsent);
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " op " + std::to_string(step.op));
    const std::string from = dir_ / step.name;
    const std::string to = step.to ? dir_ / step.to : std::string();
    bool ours = step.op <= kRename;
    // Someone else's change comes in a later clock tick than our last look.
    if (!ours) Settle();
    struct stat before = Status();
    switch (step.op) {
      case kMake:
      case kOutsideMake:
        WriteFile(from, "");
        break;
      case kRemove:
      case kOutsideRemove:
        ASSERT_EQ(unlink(from.c_str()), 0);
        break;
      case kRename:
      case kOutsideRename:
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
        break;
    }
    if (step.op == kMake) cache.Added(before, AT_FDCWD, dir_.path(), step.name);
    if (step.op == kRemove || step.op == kRename)
      cache.Removed(before, AT_FDCWD, dir_.path(), step.name);
    if (step.op == kRename)
      cache.Added(Status(), AT_FDCWD, dir_.path(), step.to);
    if (ours) {
      EXPECT_NE(cache.Find(Status(), "ANY", &name), Lookup::kUnknown);
      Settle();
      EXPECT_NE(cache.Find(Status(), "ANY", &name), Lookup::kUnknown)
          << "read again in a later tick";
    }
    for (const char* probe : probes) {
      SCOPED_TRACE(probe);
      std::string want, got;
      bool there = fresh(probe, &want);
      ASSERT_EQ(answer(probe, &got), there ? Lookup::kFound : Lookup::kAbsent);
      if (there) {
        EXPECT_EQ(got, want);
      }
    }
  }
}

// Times taken within the tick that is current may hide another change in
// the same tick: such a list answers within that tick only.
TEST_F(NameIndexCacheTest, ReadsAgainOnceTheTickOfUnsettledTimesIsOver) {
  // The clock in turn: before and after the status call of a load, then at
  // each later look. The directory's times are far past these ticks, so they
  // count as settled exactly when the tick stands still during the call.
  const timespec tick{1, 0}, next{1, 1};
  std::vector<timespec> clock;
  size_t reads = 0;
  NameIndexCache cache(
      8, [&] { return clock[std::min(reads++, clock.size() - 1)]; });
  auto load = [&](std::vector<timespec> ticks) {
    clock = std::move(ticks);
    reads = 0;
    int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name;
    return cache.Load(fd, Status(), "HIDDEN", &name);
  };
  auto find_at = [&](const timespec& now, const struct stat& st) {
    clock = {now};
    reads = 0;
    std::string name;
    return cache.Find(st, "HIDDEN", &name);
  };

  // Unsettled: the tick moved during the call. The list answers while the
  // clock stays in the tick it began in, then never again.
  ASSERT_EQ(load({tick, next}), Lookup::kAbsent);
  struct stat st = Status();
  EXPECT_EQ(find_at(tick, st), Lookup::kAbsent);
  EXPECT_EQ(find_at(tick, st), Lookup::kAbsent);
  EXPECT_EQ(find_at(next, st), Lookup::kUnknown);
  EXPECT_EQ(find_at(tick, st), Lookup::kUnknown) << "dropped, not kept";

  // Settled: later ticks keep using it.
  ASSERT_EQ(load({tick, tick}), Lookup::kAbsent);
  EXPECT_EQ(find_at(next, st), Lookup::kAbsent);

  // An unsettled list takes the times of our own change as its own, and
  // keeps them in later ticks, whether or not they were settled.
  ASSERT_EQ(load({tick, next}), Lookup::kAbsent);
  clock = {tick, next};
  reads = 0;
  cache.Added(Status(), AT_FDCWD, dir_.path(), "HIDDEN");
  EXPECT_EQ(find_at(next, Status()), Lookup::kFound);
  EXPECT_EQ(find_at(next, Status()), Lookup::kFound);
}

}  // namespace
}  // namespace host::drives
