// SPDX-License-Identifier: GPL-3.0-or-later
// The image readers against independent readers of the same images: FAT12
// and FAT16 volumes that mtools wrote from random trees, read back by
// mdir/mattrib/mcopy and by our reader; CD images by isoinfo and by ours;
// ImageDisk files by a decoder of the format written here.
// Trees come from fixed seeds, so a failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/drives/drive_test_util.h"
#include "host/drives/fat_image.h"
#include "host/drives/imagedisk.h"
#include "host/drives/iso_image.h"
#include "host/text/ascii.h"
#include "tests/e2e.h"

namespace host::drives {
namespace {

using test_util::Pattern;
using test_util::Quote;
using test_util::ReadHostFile;
using test_util::TempDir;
using test_util::WriteFile;

// Runs a command with the image's mtools options; fails the test when it
// fails.
void Must(const std::string& command) {
  ASSERT_TRUE(test_util::Shell(command + " 2>/dev/null")) << command;
}

// Output of a shell command.
std::string Output(const std::string& command, const TempDir& dir) {
  std::string out = dir / "command.out";
  EXPECT_EQ(system((command + " > " + Quote(out) + " 2>/dev/null").c_str()), 0)
      << command;
  return ReadHostFile(out);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// What a reader sees of a volume: each directory's entries in order (a
// subdirectory's name ends in '/'), the DOS attributes and contents of every
// file, and the label.
struct View {
  std::map<std::string, std::vector<std::string>> directories;
  std::map<std::string, std::string> attributes;  // "RASH" letters or ' '
  std::map<std::string, std::string> contents;
  std::string label;
  std::string free_bytes;  // as a number, without separators
};

std::string AttributeLetters(uint8_t a) {
  std::string s = "    ";
  if (a & kReadOnly) s[0] = 'R';
  if (a & kArchive) s[1] = 'A';
  if (a & kSystem) s[2] = 'S';
  if (a & kHidden) s[3] = 'H';
  return s;
}

// ---- FAT volumes built by mtools -------------------------------------------

// A random tree written into a fresh volume one mtools call at a time, in an
// order that fragments: files and subdirectories are added to directories
// already followed by other data, files are deleted to leave holes in the
// FAT and in directories, and files are rewritten larger into those holes.
class FatBuilder {
 public:
  FatBuilder(const TempDir& dir, int bits, unsigned seed)
      : dir_(dir), image_(dir / "disk.img"), rng_(seed), seed_(seed) {
    // 512-byte clusters: 16 entries fill a directory cluster, so directories
    // of a few dozen entries span several runs.
    std::string size = bits == 12 ? "1440" : "8192";
    Must("mkfs.fat -C -F " + std::to_string(bits) + " -s 1 -r 64 " +
         Quote(image_) + " " + size);
    directories_.push_back("");
  }

  const std::string& image() const { return image_; }
  /// Puts a file into the root after the tree is built.
  void AddRootFile(const std::string& name, const std::string& content) {
    std::string host = dir_ / "staging";
    WriteFile(host, content);
    Must("mcopy -o -i " + Quote(image_) + " " + Quote(host) + " ::/" + name);
  }

  void Build(int steps) {
    for (int i = 0; i < steps; ++i) {
      int op = Pick(100);
      if (op < 12)
        MakeDirectory();
      else if (op < 70)
        AddFile();
      else if (op < 82)
        DeleteFile();
      else if (op < 92)
        GrowFile();
      else
        SetAttributes();
    }
    // Deletions last, so some of the holes they leave stay holes.
    for (int i = 0; i < steps / 10; ++i) DeleteFile();
    Must("mlabel -i " + Quote(image_) + " ::" + RandomName(8, false));
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A short name of valid characters; with `long_ok`, now and then a long
  // one in lower and mixed case with blanks, which mtools stores with
  // long-name slots before a short name of its making ("ARATHE~1.TXT").
  std::string RandomName(int max_base, bool extension, bool long_ok = false) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$!#-";
    std::string name;
    if (long_ok && Pick(4) == 0) {
      static const char kLong[] = "abcdefghijklmnopqrstuvwxyz Long0123";
      int length = 9 + Pick(30);
      name += kLong[Pick(26)];
      for (int i = 1; i < length; ++i) name += kLong[Pick(sizeof kLong - 1)];
      while (name.back() == ' ') name.pop_back();
      return extension ? name + ".Txt" : name;
    }
    int base = 1 + Pick(max_base);
    for (int i = 0; i < base; ++i) name += kChars[Pick(sizeof kChars - 1)];
    if (extension && Pick(3) != 0) {
      name += '.';
      int ext = 1 + Pick(3);
      for (int i = 0; i < ext; ++i) name += kChars[Pick(sizeof kChars - 1)];
    }
    return name;
  }

  // A directory to add to: the root while it has room (its slots are fixed),
  // else any, favouring one that is already large.
  std::string PickDirectory() {
    for (;;) {
      std::string d = directories_[Pick(static_cast<int>(directories_.size()))];
      if (d.empty() && entries_[d] >= 40) continue;
      if (Pick(3) == 0 && !wide_.empty()) return wide_;
      return d;
    }
  }

  // A name that no entry of the directory has, in any case (the root's
  // names stay short: its slots are few).
  std::string FreshName(const std::string& parent, bool extension) {
    for (;;) {
      std::string path =
          parent + "/" + RandomName(8, extension, !parent.empty());
      if (taken_.insert(host::text::AsciiUpper(path)).second) return path;
    }
  }

  std::string Host(const std::string& path) {
    return "::" + (path.empty() ? std::string("/") : path);
  }

  void MakeDirectory() {
    std::string parent = PickDirectory();
    if (std::count(parent.begin(), parent.end(), '/') >= 7) return;
    std::string path = FreshName(parent, false);
    Must("mmd -i " + Quote(image_) + " " + Quote(Host(path)));
    directories_.push_back(path);
    ++entries_[parent];
    if (wide_.empty() && !parent.empty()) wide_ = path;
  }

  void Write(const std::string& path, size_t size) {
    std::string host = dir_ / "staging";
    WriteFile(host, Pattern(size, seed_ * 7919u + ++serial_));
    Must("mcopy -o -i " + Quote(image_) + " " + Quote(host) + " " +
         Quote(Host(path)));
    files_[path] = size;
  }

  size_t RandomSize() {
    switch (Pick(4)) {
      case 0:
        return static_cast<size_t>(Pick(3));  // empty and tiny
      case 1:
        return 512 * static_cast<size_t>(1 + Pick(4));  // whole clusters
      default:
        return static_cast<size_t>(Pick(9000));
    }
  }

  void AddFile() {
    std::string parent = PickDirectory();
    std::string path = FreshName(parent, true);
    Write(path, RandomSize());
    ++entries_[parent];
  }

  std::string AnyFile() {
    auto it = files_.begin();
    std::advance(it, Pick(static_cast<int>(files_.size())));
    return it->first;
  }

  void DeleteFile() {
    if (files_.size() < 4) return;
    std::string path = AnyFile();
    Must("mattrib -i " + Quote(image_) + " -r -s -h " + Quote(Host(path)));
    Must("mdel -i " + Quote(image_) + " " + Quote(Host(path)));
    files_.erase(path);
    taken_.erase(host::text::AsciiUpper(path));
  }

  void GrowFile() {
    if (files_.empty()) return;
    std::string path = AnyFile();
    Must("mattrib -i " + Quote(image_) + " -r " + Quote(Host(path)));
    Write(path, files_[path] + 600 + static_cast<size_t>(Pick(4000)));
  }

  void SetAttributes() {
    if (files_.empty()) return;
    static const char* kFlags[] = {"+h", "+s", "+r", "+h +s", "-a"};
    std::string flags = kFlags[Pick(5)];
    Must("mattrib -i " + Quote(image_) + " " + flags + " " +
         Quote(Host(AnyFile())));
  }

  const TempDir& dir_;
  std::string image_;
  std::mt19937 rng_;
  unsigned seed_;
  unsigned serial_ = 0;
  std::vector<std::string> directories_;  // "" is the root
  std::map<std::string, int> entries_;
  std::map<std::string, size_t> files_;
  std::set<std::string> taken_;  // every path made, in upper case
  std::string wide_;             // the first subdirectory, made to grow large
};

// The FAT of an image as raw numbers, and writing them back to every copy.
struct RawFat {
  FatGeometry g;
  uint32_t fats = 0;
  uint32_t fat_bytes = 0;
  std::vector<uint32_t> next;

  uint32_t end_mark() const { return g.fat_bits == 12 ? 0xFF8 : 0xFFF8; }

  void Load(const std::string& bytes) {
    auto byte = [&](uint64_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]));
    };
    fats = byte(0x10);
    fat_bytes = (byte(0x16) | byte(0x17) << 8) * g.bytes_per_sector;
    next.resize(g.cluster_count + 2);
    for (uint32_t c = 0; c < next.size(); ++c) {
      uint64_t at = g.fat_offset + (g.fat_bits == 12 ? c + c / 2 : 2 * c);
      uint32_t pair = byte(at) | byte(at + 1) << 8;
      next[c] = g.fat_bits == 16 ? pair : (c & 1) ? pair >> 4 : pair & 0xFFF;
    }
  }

  void Store(std::string* bytes) const {
    for (uint32_t copy = 0; copy < fats; ++copy) {
      uint64_t base = g.fat_offset + uint64_t{copy} * fat_bytes;
      for (uint32_t c = 2; c < next.size(); ++c) {
        if (g.fat_bits == 16) {
          (*bytes)[base + 2 * c] = static_cast<char>(next[c] & 0xFF);
          (*bytes)[base + 2 * c + 1] = static_cast<char>(next[c] >> 8);
          continue;
        }
        uint64_t at = base + c + c / 2;
        uint32_t pair = static_cast<uint8_t>((*bytes)[at]) |
                        static_cast<uint8_t>((*bytes)[at + 1]) << 8;
        pair = (c & 1) ? (pair & 0x000F) | next[c] << 4
                       : (pair & 0xF000) | next[c];
        (*bytes)[at] = static_cast<char>(pair & 0xFF);
        (*bytes)[at + 1] = static_cast<char>(pair >> 8);
      }
    }
  }

  // True when the chain from `first` is not one contiguous run.
  bool Fragmented(uint32_t first) const {
    for (uint32_t c = first; c >= 2 && c < next.size(); c = next[c])
      if (next[c] < end_mark() && next[c] != c + 1) return true;
    return false;
  }
};

std::unique_ptr<FatImage> OpenFat(const std::string& path) {
  std::string err;
  std::unique_ptr<FatImage> image =
      FatImage::Open(OpenHostSource(path, &err), path, &err);
  EXPECT_TRUE(image) << err;
  return image;
}

// Our reader's view, walking from the root; the first clusters of the
// subdirectories and files go to *starts.
void ReadFat(FatImage& image, const FatEntry* directory,
             const std::string& path, View* view,
             std::vector<std::pair<std::string, uint32_t>>* starts) {
  const std::vector<FatEntry>* listed = nullptr;
  ASSERT_EQ(image.List(directory, &listed), Error::kNone) << path;
  std::vector<FatEntry> entries = *listed;  // the next List may drop it
  std::vector<std::string>& names = view->directories[path];
  for (const FatEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    std::string child = path + e.name;
    starts->push_back({child, static_cast<uint32_t>(e.start)});
    if (e.directory()) {
      names.push_back(e.name + "/");
      ReadFat(image, &e, child + "/", view, starts);
      continue;
    }
    names.push_back(e.name);
    view->attributes[child] = AttributeLetters(e.attributes);
    std::string content;
    std::unique_ptr<File> file = image.Open(e);
    EXPECT_TRUE(test_util::ReadToEnd(file.get(), &content)) << child;
    view->contents[child] = content;
  }
}

// What mtools sees: mdir's bare recursive listing for the names in order,
// mattrib for the attributes, mcopy of the whole volume for the contents.
View ReadWithMtools(const std::string& image, const TempDir& dir) {
  View view;
  std::string i = " -i " + Quote(image) + " ";
  // mdir's full listing gives each entry's short name (in the case its
  // case bits show) and its long name where it has one; the other listings
  // name entries by their long names, which `shorts` turns into our paths.
  std::map<std::string, std::string> shorts = {{"::/", "::/"}};
  static const std::regex kEntry(
      R"(^(.{8}) (.{3}) +(<DIR>|[0-9]+) +[0-9-]+ +[0-9]+:[0-9]+ *(.*)$)");
  std::string here;  // our path of the directory being listed
  std::string here_long;
  for (const std::string& line : Lines(Output("mdir" + i + "-a -/ ::/", dir))) {
    std::string header = "Directory for ";
    if (line.rfind(header, 0) == 0) {
      here_long = line.substr(header.size());
      if (here_long.back() != '/') here_long += '/';
      here = shorts.at(here_long);
      view.directories[here];
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, kEntry)) continue;
    std::string base = m[1].str(), ext = m[2].str();
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    if (base == "." || base == "..") continue;
    std::string name =
        host::text::AsciiUpper(ext.empty() ? base : base + "." + ext);
    std::string long_name = m[4].str().empty()
                                ? (ext.empty() ? base : base + "." + ext)
                                : m[4].str();
    bool directory = m[3].str() == "<DIR>";
    view.directories[here].push_back(name + (directory ? "/" : ""));
    shorts[here_long + long_name + (directory ? "/" : "")] =
        here + name + (directory ? "/" : "");
  }
  for (const std::string& line : Lines(Output("mattrib" + i + "-/ ::/", dir))) {
    size_t at = line.find("::/");
    std::string path = line.substr(at);
    if (path.back() == '/' || shorts.count(path + "/")) continue;
    path = shorts.at(path);
    std::string flags = line.substr(0, at);
    std::string letters = "    ";
    if (flags.find('R') != std::string::npos) letters[0] = 'R';
    if (flags.find('A') != std::string::npos) letters[1] = 'A';
    if (flags.find('S') != std::string::npos) letters[2] = 'S';
    if (flags.find('H') != std::string::npos) letters[3] = 'H';
    view.attributes[path] = letters;
  }
  std::string out = dir / "mcopy";
  Must("mcopy -s -n -i " + Quote(image) + " ::/ " + Quote(out));
  for (const auto& [long_path, path] : shorts)
    if (long_path.back() != '/')
      view.contents[path] = ReadHostFile(out + "/" + long_path.substr(3));
  for (const std::string& line : Lines(Output("mdir" + i + "-a ::/", dir))) {
    size_t at = line.find(" bytes free");
    if (at == std::string::npos) continue;
    for (char c : line.substr(0, at))
      if (c >= '0' && c <= '9') view.free_bytes += c;
  }
  std::string label = Output("mlabel -s" + i + "::", dir);
  std::string prefix = " Volume label is ";
  if (label.rfind(prefix, 0) == 0)
    view.label = Lines(label.substr(prefix.size())).at(0);
  return view;
}

void ExpectSameView(const View& ours, const View& theirs) {
  EXPECT_EQ(ours.label, theirs.label);
  EXPECT_EQ(ours.free_bytes, theirs.free_bytes);
  EXPECT_EQ(ours.directories, theirs.directories);
  EXPECT_EQ(ours.attributes, theirs.attributes);
  ASSERT_EQ(ours.contents.size(), theirs.contents.size());
  for (const auto& [path, content] : theirs.contents) {
    auto it = ours.contents.find(path);
    ASSERT_NE(it, ours.contents.end()) << path;
    EXPECT_TRUE(it->second == content)
        << path << ": " << it->second.size() << " bytes read, "
        << content.size() << " expected";
  }
}

// Every chain of the image ends with an end mark chosen at random from all
// the values that mean the end (0xFF8-0xFFF, 0xFFF8-0xFFFF), and a few free
// clusters are marked bad, which leaves them neither free nor in a file.
void VaryChainEnds(const std::string& path, unsigned seed) {
  std::string err;
  std::unique_ptr<FatImage> image = OpenFat(path);
  ASSERT_TRUE(image);
  RawFat fat;
  fat.g = image->geometry();
  std::string bytes = ReadHostFile(path);
  fat.Load(bytes);
  std::mt19937 rng(seed);
  for (uint32_t c = 2; c < fat.next.size(); ++c) {
    if (fat.next[c] >= fat.end_mark())
      fat.next[c] = fat.end_mark() + rng() % 8;
    else if (fat.next[c] == 0 && rng() % 16 == 0)
      fat.next[c] = fat.end_mark() - 1;  // bad
  }
  fat.Store(&bytes);
  WriteFile(path, bytes);
}

TEST(ImageReaders, FatReaderSeesWhatMtoolsSees) {
  for (int bits : {12, 16}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("FAT" + std::to_string(bits) + " seed " +
                   std::to_string(seed));
      TempDir dir;
      FatBuilder builder(dir, bits, seed);
      builder.Build(bits == 12 ? 140 : 220);
      if (HasFatalFailure()) return;
      VaryChainEnds(builder.image(), seed);
      if (HasFatalFailure()) return;

      View theirs = ReadWithMtools(builder.image(), dir);
      std::unique_ptr<FatImage> image = OpenFat(builder.image());
      ASSERT_TRUE(image);
      ASSERT_EQ(image->geometry().fat_bits, bits);
      View ours;
      std::vector<std::pair<std::string, uint32_t>> starts;
      ReadFat(*image, nullptr, "::/", &ours, &starts);
      ASSERT_TRUE(image->Label(&ours.label));
      Allocation allocation;
      ASSERT_TRUE(image->FreeSpace(&allocation));
      ours.free_bytes = std::to_string(uint64_t{allocation.free_units} *
                                       allocation.sectors_per_unit *
                                       allocation.bytes_per_sector);
      ExpectSameView(ours, theirs);

      // The tree holds what the reader must get right: fragmented files and
      // directories, directories with deleted entries before live ones,
      // hidden and system files, and long names.
      RawFat fat;
      fat.g = image->geometry();
      fat.Load(ReadHostFile(builder.image()));
      bool fragmented_dir = false, fragmented_file = false;
      for (const auto& [path, start] : starts) {
        bool dir_entry = ours.directories.count(path + "/") != 0;
        if (fat.Fragmented(start))
          (dir_entry ? fragmented_dir : fragmented_file) = true;
      }
      EXPECT_TRUE(fragmented_dir);
      EXPECT_TRUE(fragmented_file);
      std::string all;
      for (const auto& [path, letters] : ours.attributes) all += letters;
      EXPECT_NE(all.find('H'), std::string::npos);
      EXPECT_NE(all.find('S'), std::string::npos);
      // Long names: the short names mtools made for them.
      size_t made = 0;
      for (const auto& [path, content] : ours.contents)
        made += path.find('~', path.rfind('/')) != std::string::npos;
      EXPECT_GT(made, 3u);
    }
  }
}

// The product path: a control file that copies the whole disk, run by
// ctlextract on the image, leaves exactly the files mtools copies out of
// it, under their short names, less the hidden and system files that COPY
// leaves out.
TEST(ImageReaders, ExtractedFilesAreWhatMtoolsCopies) {
  for (int bits : {12, 16}) {
    SCOPED_TRACE("FAT" + std::to_string(bits));
    TempDir dir;
    FatBuilder builder(dir, bits, 7);
    builder.Build(bits == 12 ? 120 : 180);
    if (HasFatalFailure()) return;
    Must("mlabel -i " + Quote(builder.image()) + " ::ONE");
    // A file past the size that is read whole, put in last so that it fills
    // the holes the deletions left: it is copied run by run in the kernel.
    builder.AddRootFile("LARGE.BIN", Pattern(300001, 11));
    builder.AddRootFile(
        "INSTALL.CTL",
        "DEFINE APP,C:\\APP\r\nSCREEN ASK\r\n{\r\n}\r\n"
        "PACKAGE MAIN,Main,5,APP\r\n{\r\nDISKS SET\r\n{\r\n"
        "ONE,ONE,ASK\r\n{\r\nEXCEPT INSTALL.CTL\r\n}\r\n}\r\n"
        "COPY SET\r\n}\r\nPACKAGE QUIT,Leave,0,APP\r\n{\r\nEXIT\r\n}\r\n");
    if (HasFatalFailure()) return;
    VaryChainEnds(builder.image(), 7);
    if (HasFatalFailure()) return;
    View theirs = ReadWithMtools(builder.image(), dir);
    {
      std::unique_ptr<FatImage> image = OpenFat(builder.image());
      ASSERT_TRUE(image);
      const std::vector<FatEntry>* root = nullptr;
      ASSERT_EQ(image->List(nullptr, &root), Error::kNone);
      auto large = std::find_if(root->begin(), root->end(), [](const auto& e) {
        return e.name == "LARGE.BIN";
      });
      ASSERT_NE(large, root->end());
      RawFat fat;
      fat.g = image->geometry();
      fat.Load(ReadHostFile(builder.image()));
      EXPECT_TRUE(fat.Fragmented(static_cast<uint32_t>(large->start)));
    }

    std::string out = dir / "out";
    e2e::Run run =
        e2e::RunProgram(e2e::Program("ctlextract"),
                        {"--drive", "A:=" + builder.image(), "-x", "-d", out});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::map<std::string, std::string> expected, got;
    for (const auto& [path, content] : theirs.contents) {
      const std::string& letters = theirs.attributes[path];
      if (path == "::/INSTALL.CTL" ||
          letters.find_first_of("SH") != std::string::npos)
        continue;
      expected["APP/" + path.substr(3)] = content;
    }
    // The trial drive C: holds its own starting files beside APP.
    std::string root = out + "/C";
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root + "/APP"))
      if (entry.is_regular_file())
        got[std::filesystem::relative(entry.path(), root).string()] =
            ReadHostFile(entry.path());
    ASSERT_FALSE(expected.empty());
    for (const auto& [path, content] : got)
      EXPECT_TRUE(expected.count(path))
          << path << " extracted, not on the disk";
    for (const auto& [path, content] : expected) {
      auto it = got.find(path);
      ASSERT_NE(it, got.end()) << path << " was not extracted";
      EXPECT_TRUE(it->second == content) << path;
    }
  }
}

// ---- CD images built by genisoimage ----------------------------------------

// A random tree of level-1 names on the host: deep and wide directories (one
// whose records take several sectors), empty files and files of whole and
// partial sectors.
void MakeIsoTree(const std::string& root, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  auto name = [&](bool extension) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string n;
    for (int i = 0, len = 1 + pick(8); i < len; ++i)
      n += kChars[pick(sizeof kChars - 1)];
    if (extension && pick(3) != 0) {
      n += '.';
      for (int i = 0, len = 1 + pick(3); i < len; ++i)
        n += kChars[pick(sizeof kChars - 1)];
    }
    return n;
  };
  std::vector<std::string> directories = {root};
  std::string wide = root + "/WIDE";
  std::filesystem::create_directories(wide);
  directories.push_back(wide);
  for (int i = 0; i < 12; ++i) {
    std::string parent =
        directories[pick(static_cast<int>(directories.size()))];
    if (std::count(parent.begin(), parent.end(), '/') -
            std::count(root.begin(), root.end(), '/') >=
        6)
      continue;
    std::string path = parent + "/" + name(false);
    std::filesystem::create_directories(path);
    directories.push_back(path);
  }
  for (int i = 0; i < 120; ++i) {
    std::string parent =
        i < 70 ? wide : directories[pick(static_cast<int>(directories.size()))];
    std::string path = parent + "/" + name(true);
    if (std::filesystem::exists(path)) continue;
    size_t size = pick(4) == 0   ? 2048 * static_cast<size_t>(pick(4))
                  : pick(8) == 0 ? 100000 + static_cast<size_t>(pick(50000))
                                 : static_cast<size_t>(pick(7000));
    WriteFile(path, Pattern(size, seed * 31u + static_cast<unsigned>(i)));
  }
}

// Our reader's view of a CD, with ISO names as the reader gives them.
void ReadIso(IsoImage& image, const VolumeEntry* directory,
             const std::string& path, View* view) {
  const std::vector<VolumeEntry>* listed = nullptr;
  ASSERT_EQ(image.List(directory, &listed), Error::kNone) << path;
  std::vector<VolumeEntry> entries = *listed;
  std::vector<std::string>& names = view->directories[path];
  for (const VolumeEntry& e : entries) {
    if (e.directory()) {
      names.push_back(e.name + "/");
      ReadIso(image, &e, path + e.name + "/", view);
      continue;
    }
    names.push_back(e.name);
    std::string content;
    std::unique_ptr<File> file = image.Open(e);
    EXPECT_TRUE(test_util::ReadToEnd(file.get(), &content)) << path << e.name;
    view->contents[path + e.name] = content;
  }
}

// What isoinfo sees: its listing of every directory in recorded order, each
// file extracted, the volume identifier. Its names carry the version and
// the dot of a name without extension, which our reader drops.
View ReadWithIsoinfo(const std::string& image, const TempDir& dir) {
  View view;
  std::string i = " -i " + Quote(image) + " ";
  std::string current;
  std::map<std::string, std::string> recorded;  // our name -> isoinfo's
  for (const std::string& line : Lines(Output("isoinfo -l" + i, dir))) {
    std::string header = "Directory listing of ";
    if (line.rfind(header, 0) == 0) {
      current = line.substr(header.size());
      view.directories[current];
      continue;
    }
    size_t at = line.find("]  ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "isoinfo: " << line;
      continue;
    }
    std::string name = line.substr(at + 3);
    if (name == "." || name == "..") continue;
    if (line[0] == 'd') {
      view.directories[current].push_back(name + "/");
      continue;
    }
    std::string clean = name.substr(0, name.find(';'));
    if (!clean.empty() && clean.back() == '.') clean.pop_back();
    view.directories[current].push_back(clean);
    recorded[current + clean] = current + name;
  }
  for (const auto& [path, name] : recorded)
    view.contents[path] = Output("isoinfo" + i + "-x " + Quote(name), dir);
  for (const std::string& line : Lines(Output("isoinfo -d" + i, dir)))
    if (line.rfind("Volume id: ", 0) == 0) view.label = line.substr(11);
  return view;
}

TEST(ImageReaders, IsoReaderSeesWhatIsoinfoSees) {
  struct Case {
    const char* options;
    unsigned seed;
  } cases[] = {
      {"", 1},
      {"-R", 2},
      {"-J -R", 3},
      {"-iso-level 2", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("genisoimage ") + c.options);
    TempDir dir;
    std::string tree = dir / "tree";
    MakeIsoTree(tree, c.seed);
    std::string image = dir / "cd.iso";
    ASSERT_TRUE(
        test_util::Shell("genisoimage -quiet " + std::string(c.options) +
                         " -V CD_" + std::to_string(c.seed) + " -o " +
                         Quote(image) + " " + Quote(tree) + " 2>/dev/null"));
    View theirs = ReadWithIsoinfo(image, dir);
    if (HasFatalFailure()) return;
    std::string err;
    std::unique_ptr<IsoImage> iso =
        IsoImage::Open(OpenHostSource(image, &err), image, &err);
    ASSERT_TRUE(iso) << err;
    View ours;
    ReadIso(*iso, nullptr, "/", &ours);
    ASSERT_TRUE(iso->Label(&ours.label));
    ExpectSameView(ours, theirs);
    // The whole volume is in use.
    Allocation allocation;
    ASSERT_TRUE(iso->FreeSpace(&allocation));
    EXPECT_EQ(allocation.free_units, 0u);
    std::string size = "Volume size is: ";
    for (const std::string& line :
         Lines(Output("isoinfo -d -i " + Quote(image), dir)))
      if (line.rfind(size, 0) == 0) {
        EXPECT_EQ(
            uint64_t{allocation.total_units} * allocation.bytes_per_sector,
            std::stoull(line.substr(size.size())) * 2048);
      }
    // The wide directory's records fill more than one sector.
    EXPECT_GT(theirs.directories["/WIDE/"].size(), 60u);
  }
}

// ---- ImageDisk images ------------------------------------------------------

// A random ImageDisk file: tracks in any order and some missing, numbering
// maps in any order and from any base, the optional cylinder and head maps,
// every data record type, and now and then a track damaged or the file cut
// short.
std::vector<uint8_t> RandomImageDisk(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  std::string head = "IMD 1.18: 03/01/2024 09:00:00\r\nseed " +
                     std::to_string(seed) + "\r\n\x1A";
  std::vector<uint8_t> f(head.begin(), head.end());
  int size_code = pick(4);
  size_t sector_size = size_t{128} << size_code;
  int heads = 1 + pick(2), cylinders = 1 + pick(12), per_track = 1 + pick(18);
  std::vector<std::pair<int, int>> tracks;
  for (int c = 0; c < cylinders; ++c)
    for (int h = 0; h < heads; ++h)
      if (pick(8) != 0) tracks.push_back({c, h});
  std::shuffle(tracks.begin(), tracks.end(), rng);
  if (tracks.empty()) tracks.push_back({0, 0});
  size_t damaged = pick(5) == 0 ? 1 + static_cast<size_t>(pick(8)) : 0;
  for (auto [c, h] : tracks) {
    if (--damaged == 0) f.push_back(0x09);  // no such mode
    int count = pick(5) == 0 ? 1 + pick(per_track) : per_track;
    bool cylinder_map = pick(4) == 0, head_map = pick(4) == 0;
    f.push_back(static_cast<uint8_t>(pick(6)));
    f.push_back(static_cast<uint8_t>(c));
    f.push_back(static_cast<uint8_t>(h | (cylinder_map ? 0x80 : 0) |
                                     (head_map ? 0x40 : 0)));
    f.push_back(static_cast<uint8_t>(count));
    f.push_back(static_cast<uint8_t>(size_code));
    int base = pick(3) == 0 ? 0 : pick(3) == 0 ? 0xC1 - count : 1;
    std::vector<int> numbers(count);
    for (int i = 0; i < count; ++i) numbers[i] = base + i;
    std::shuffle(numbers.begin(), numbers.end(), rng);
    for (int n : numbers) f.push_back(static_cast<uint8_t>(n));
    for (int m = 0; m < int{cylinder_map} + int{head_map}; ++m)
      for (int i = 0; i < count; ++i)
        f.push_back(static_cast<uint8_t>(pick(80)));
    for (int i = 0; i < count; ++i) {
      int type = pick(3) == 0 ? pick(9) : 1 + pick(2);
      f.push_back(static_cast<uint8_t>(type));
      if (type == 0) continue;
      if (type % 2 == 0) {
        f.push_back(static_cast<uint8_t>(pick(256)));
        continue;
      }
      for (size_t b = 0; b < sector_size; ++b)
        f.push_back(static_cast<uint8_t>(pick(256)));
    }
  }
  if (pick(4) == 0)
    f.resize(head.size() + static_cast<size_t>(
                               pick(static_cast<int>(f.size() - head.size()))));
  return f;
}

// The logical disk of an ImageDisk file, decoded here as the format is
// described: the disk is as wide as its fullest track, as many cylinders
// and heads as the highest that occur; a track's sectors lie in the order
// of their numbers; sectors without data, or recorded with a data error,
// cannot be read, and neither can those of a track the file lacks or of
// any track from the first damaged one on.
struct ReferenceDisk {
  bool valid = false;
  size_t sector_size = 0;
  std::vector<uint8_t> bytes;
  std::vector<bool> readable;
};

ReferenceDisk DecodeImageDisk(const std::vector<uint8_t>& f) {
  struct Sector {
    int number;
    bool readable;
    std::vector<uint8_t> data;
  };
  std::map<std::pair<int, int>, std::vector<Sector>> tracks;
  ReferenceDisk disk;
  size_t p = 0;
  while (p < f.size() && f[p] != 0x1A) ++p;
  ++p;
  for (;;) {
    size_t start = p;
    auto take = [&](size_t n) {
      if (f.size() < p + n) throw start;
      p += n;
      return p - n;
    };
    try {
      if (p >= f.size()) break;
      size_t at = take(5);
      int c = f[at + 1], flags = f[at + 2], count = f[at + 3];
      if (f[at] > 5 || f[at + 4] > 6 || (flags & 0x3E) != 0) throw start;
      size_t size = size_t{128} << f[at + 4];
      if (disk.sector_size == 0) disk.sector_size = size;
      size_t numbers = take(static_cast<size_t>(count));
      if (flags & 0x80) take(static_cast<size_t>(count));
      if (flags & 0x40) take(static_cast<size_t>(count));
      std::vector<Sector> sectors;
      for (int i = 0; i < count; ++i) {
        int type = f[take(1)];
        if (type > 8) throw start;
        Sector s{
            f[numbers + static_cast<size_t>(i)], type >= 1 && type <= 4, {}};
        if (type != 0) {
          size_t data = take(type % 2 == 0 ? 1 : size);
          if (type % 2 == 0)
            s.data.assign(size, f[data]);
          else
            s.data.assign(f.begin() + static_cast<long>(data),
                          f.begin() + static_cast<long>(data + size));
        }
        sectors.push_back(std::move(s));
      }
      std::sort(
          sectors.begin(), sectors.end(),
          [](const Sector& a, const Sector& b) { return a.number < b.number; });
      if (count > 0) tracks[{c, flags & 1}] = std::move(sectors);
    } catch (size_t) {
      break;  // damaged or cut short: this track and the rest are missing
    }
  }
  if (tracks.empty()) return disk;
  size_t width = 0;
  int cylinders = 0, heads = 0;
  for (const auto& [where, sectors] : tracks) {
    width = std::max(width, sectors.size());
    cylinders = std::max(cylinders, where.first + 1);
    heads = std::max(heads, where.second + 1);
  }
  size_t total = static_cast<size_t>(cylinders * heads) * width;
  disk.bytes.assign(total * disk.sector_size, 0);
  disk.readable.assign(total, false);
  for (const auto& [where, sectors] : tracks) {
    size_t first =
        static_cast<size_t>(where.first * heads + where.second) * width;
    for (size_t i = 0; i < sectors.size(); ++i) {
      if (!sectors[i].readable) continue;
      disk.readable[first + i] = true;
      std::copy(sectors[i].data.begin(), sectors[i].data.end(),
                disk.bytes.begin() +
                    static_cast<long>((first + i) * disk.sector_size));
    }
  }
  disk.valid = true;
  return disk;
}

TEST(ImageReaders, ImageDiskDecoderAgreesWithTheFormat) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<uint8_t> file = RandomImageDisk(seed);
    ReferenceDisk expected = DecodeImageDisk(file);
    std::string err;
    std::unique_ptr<ImageDiskImage> image = ImageDiskImage::Decode(file, &err);
    ASSERT_EQ(image != nullptr, expected.valid) << err;
    if (!image) continue;
    ASSERT_EQ(image->sector_size(), expected.sector_size);
    ASSERT_EQ(image->size(), expected.bytes.size());
    for (size_t s = 0; s < expected.readable.size(); ++s) {
      uint64_t at = s * expected.sector_size;
      std::vector<uint8_t> sector(expected.sector_size);
      bool read = image->Read(at, sector.data(), sector.size());
      ASSERT_EQ(read, static_cast<bool>(expected.readable[s]))
          << "sector " << s;
      if (read) {
        ASSERT_TRUE(std::equal(sector.begin(), sector.end(),
                               expected.bytes.begin() + static_cast<long>(at)))
            << "sector " << s;
      }
    }
  }
}

}  // namespace
}  // namespace host::drives
