// Tests of the remembered directory name lists and their validity rule.
#include "host/drives/name_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(NameIndexCacheTest, BoundsWhatItKeeps) {
  NameIndexCache small(1, 2);  // one list of at most two names
  std::string name;
  EXPECT_EQ(Load(&small, "GAMMA", &name),
            Lookup::kFound);  // three names: not kept
  EXPECT_EQ(name, "GAMMA");
  EXPECT_EQ(small.size(), 0u);

  TempDir other;
  WriteFile(other / "ONE", "");
  NameIndexCache cache(1, 100);
  ASSERT_EQ(Load(&cache, "X", &name), Lookup::kAbsent);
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
}

}  // namespace
}  // namespace host::drives
