// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes as a manifest, read as undoing reads it. The
// reader either refuses it in words naming the file, or gives a head of a
// known format, version and digest and then changes that are objects at
// rising offsets, each read again alike from its offset and carried
// unchanged through the writer's form; a second pass gives the same
// changes. Undoing it then never reaches outside its drive: a dry run
// changes nothing at all, and a real run changes nothing but the drive the
// undoing maps (the record's own directory and a second drive of files
// that its paths might name stay byte for byte as they were).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/memory_drive.h"
#include "install/record/manifest.h"
#include "install/record/manifest_reader.h"
#include "install/record/uninstall.h"

namespace {

namespace d = host::drives;
namespace r = install::record;

constexpr char kPath[] = "C:\\RUN\\MANIFEST.JSN";

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "manifest_reader_fuzz: %s: %s\n", what, detail.c_str());
  abort();
}

void CheckRefusal(const r::ManifestReader& reader) {
  if (reader.error().rfind(std::string(kPath) + ": ", 0) != 0)
    Fail("a refusal that does not name the file", reader.error());
}

// Every change, checked as it comes.
std::vector<r::Json> ReadAll(r::ManifestReader* reader) {
  std::vector<r::Json> changes;
  std::vector<int64_t> offsets;
  r::Json change;
  while (reader->Next(&change)) {
    if (!change.is_object()) Fail("a change that is no object", change.dump());
    if (!offsets.empty() && reader->offset() <= offsets.back())
      Fail("offsets that do not rise", std::to_string(reader->offset()));
    // What the reader gives, the writer's form carries back unchanged.
    r::Json back = r::Json::parse(r::DumpRecord(change));
    r::DecodeBytes(&back);
    if (back != change) Fail("a change the writer's form alters", back.dump());
    offsets.push_back(reader->offset());
    changes.push_back(std::move(change));
  }
  if (!reader->error().empty()) {
    CheckRefusal(*reader);
    return changes;
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!reader->ReadAt(offsets[i], &change))
      Fail("a change that cannot be read again", reader->error());
    if (change != changes[i]) Fail("a change read again otherwise", "");
  }
  return changes;
}

// Every file and directory on the memory drives of the given letters, with
// the bytes of each file.
std::vector<std::string> Contents(fuzz::MemoryDrives& drives,
                                  const std::string& letters) {
  std::vector<std::string> all;
  for (size_t n = 0; n < letters.size(); ++n) {
    std::vector<std::string> names;
    fuzz::Tree(drives.medium(n), "", &names);
    for (std::string& name : names) {
      std::string bytes;
      if (name.back() != '/') {
        std::string dos = std::string(1, letters[n]) + ":\\" + name;
        for (char& c : dos)
          if (c == '/') c = '\\';
        if (!fuzz::ReadWhole(drives.table(), dos, &bytes)) bytes = "(unread)";
      }
      all.push_back(std::string(1, letters[n]) + ":" + name + "=" + bytes);
    }
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryDrives drives("CY");
  d::DriveTable& table = drives.table();
  if (table.MakeDirectory("C:\\RUN")) abort();
  {
    std::unique_ptr<d::File> file;
    if (table.Create(kPath, true, &file) ||
        file->Write(data, size) != static_cast<int64_t>(size))
      abort();
  }
  r::ManifestReader reader(&table);
  if (!reader.Open(kPath)) {
    CheckRefusal(reader);
    return 0;
  }
  const r::Json& head = reader.head();
  const int64_t version = r::Integer(head, "version");
  if (!head.is_object() || r::Text(head, "format") != r::kManifestFormat ||
      (version != 1 && version != r::kManifestVersion) ||
      r::Text(head, "digest") != r::DigestName(reader.digest()))
    Fail("a head that is not one of ours", head.dump());
  std::vector<r::Json> first = ReadAll(&reader);
  const bool refused = !reader.error().empty();
  if (!reader.Rewind()) {
    if (!refused) Fail("no second pass", reader.error());
    return 0;
  }
  std::vector<r::Json> second = ReadAll(&reader);
  if (second != first) Fail("a second pass that reads otherwise", "");

  // The record's drive (C:, beside the manifest) and a drive of someone
  // else's files (Y:) are reached only as host paths; the undoing's own
  // drive C: is another table.
  {
    std::unique_ptr<d::File> file;
    if (table.MakeDirectory("Y:\\SAVED") ||
        table.Create("Y:\\SAVED\\1", true, &file) || file->Write("x", 1) != 1)
      abort();
  }
  fuzz::MemoryDrives undone("C");
  {
    std::unique_ptr<d::File> file;
    if (undone.table().MakeDirectory("C:\\APP") ||
        undone.table().Create("C:\\APP\\A.TXT", true, &file) ||
        file->Write("a", 1) != 1)
      abort();
  }
  const auto before = Contents(drives, "CY");
  const auto undone_before = Contents(undone, "C");
  r::UndoHost host;
  host.drives = &undone.table();
  host.files = &table;
  host.remove_directory = [](const std::string&) {
    return host::Error::kUnsupported;
  };
  for (bool dry_run : {true, false}) {
    if (!reader.Rewind()) Fail("no pass for undoing", reader.error());
    (void)r::Uninstall(host, &reader, "C:\\RUN", dry_run,
                       [](const r::UndoStep&) {});
    if (Contents(drives, "CY") != before)
      Fail("an undoing that changed files outside its drive", "");
    if (dry_run && Contents(undone, "C") != undone_before)
      Fail("a dry run that changed the drive", "");
  }
  return 0;
}
