// Fuzz target: arbitrary bytes as a manifest, read as undoing reads it. The
// reader either refuses it in words naming the file, or gives a head of a
// known format, version and digest and then changes that are objects at
// rising offsets, each read again alike from its offset and carried
// unchanged through the writer's form; a second pass gives the same
// changes. A dry run of undoing it then changes nothing.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryDrives drives("C");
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

  std::vector<std::string> before;
  fuzz::Tree(drives.medium(), "", &before);
  r::UndoHost host;
  host.files = &table;
  host.remove_directory = [](const std::string&) {
    return host::Error::kUnsupported;
  };
  if (!reader.Rewind()) Fail("no pass for undoing", reader.error());
  (void)r::Uninstall(host, &reader, "C:\\RUN", /*dry_run=*/true,
                     [](const r::UndoStep&) {});
  std::vector<std::string> after;
  fuzz::Tree(drives.medium(), "", &after);
  if (after != before) Fail("a dry run that changed the drive", "");
  return 0;
}
