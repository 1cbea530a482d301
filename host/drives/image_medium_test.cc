// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of path lookups on image media, over a volume whose directory lists
// the test holds and may change behind the medium's back.
#include "host/drives/image_medium.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace host::drives {
namespace {

// Directories by first cluster (0 for the root); files open as nothing.
class ListedVolume : public ImageVolume {
 public:
  std::map<uint64_t, std::vector<VolumeEntry>> lists;
  bool Label(std::string* label) override {
    label->clear();
    return true;
  }
  bool FreeSpace(Allocation*) override { return false; }
  Error List(const VolumeEntry* directory,
             const std::vector<VolumeEntry>** entries) override {
    auto it = lists.find(directory ? directory->start : 0);
    if (it == lists.end()) return Error::kIo;
    *entries = &it->second;
    return Error::kNone;
  }
  std::unique_ptr<File> Open(const VolumeEntry&) override { return nullptr; }
};

VolumeEntry Entry(const std::string& name, uint64_t size, uint64_t start = 0) {
  VolumeEntry e;
  e.name = name;
  e.size = size;
  e.start = start;
  if (start != 0) e.attributes = kDirectory;
  return e;
}

// What a lookup of path finds: its respelled path and size, or "-".
std::string Found(ImageMedium& medium, MediumPath path) {
  FileStatus status;
  if (medium.Lookup(&path, &status)) return "-";
  std::string text;
  for (const std::string& part : path) text += "\\" + part;
  return text + " " + std::to_string(status.size);
}

TEST(ImageMedium, LookupsFindTheFirstMatchingEntryAsListsChange) {
  auto owned = std::make_unique<ListedVolume>();
  ListedVolume& volume = *owned;
  ImageMedium medium(std::move(owned));
  // More directories than the places of names kept, searched in turn.
  for (uint64_t d = 2; d < 9; ++d) {
    std::string name = "D" + std::to_string(d);
    volume.lists[0].push_back(Entry(name, 0, d));
    volume.lists[d] = {Entry(".", 0, d), Entry("..", 0), Entry("readme.txt", d),
                       Entry("README.TXT", 100 + d),
                       Entry(name + ".DAT", 200 + d)};
  }
  for (int round = 0; round < 2; ++round) {
    for (uint64_t d = 2; d < 9; ++d) {
      std::string dir = "d" + std::to_string(d);
      SCOPED_TRACE(dir);
      std::string at = "\\D" + std::to_string(d);
      EXPECT_EQ(Found(medium, {dir, "Readme.Txt"}),
                at + "\\readme.txt " + std::to_string(d));
      EXPECT_EQ(Found(medium, {dir, dir + ".dat"}),
                at + at + ".DAT " + std::to_string(200 + d));
      EXPECT_EQ(Found(medium, {dir, "."}), "-");
      EXPECT_EQ(Found(medium, {dir, ".."}), "-");
      EXPECT_EQ(Found(medium, {dir, "NONE"}), "-");
    }
  }
  // The same list with its entries moved and renamed, as a volume that
  // read a directory again may hand back.
  std::vector<VolumeEntry>& d2 = volume.lists[2];
  d2[2] = Entry("D2.DAT", 302);
  d2[4] = Entry("readme.txt", 7);
  EXPECT_EQ(Found(medium, {"D2", "d2.dat"}), "\\D2\\D2.DAT 302");
  EXPECT_EQ(Found(medium, {"D2", "readme.txt"}), "\\D2\\README.TXT 102");
  d2[3] = Entry("OTHER", 1);
  EXPECT_EQ(Found(medium, {"D2", "readme.txt"}), "\\D2\\readme.txt 7");
  EXPECT_EQ(Found(medium, {"D2", "other"}), "\\D2\\OTHER 1");
}

}  // namespace
}  // namespace host::drives
