// SPDX-License-Identifier: GPL-3.0-or-later
// Parsers of the file and disk commands: DISKS with its disk lines and
// sub-blocks, COPY, ASSEMBLE, DELETE, RENAME, MKDIR, the file tests, CHKDIR.
#include "host/text/ascii.h"
#include "install/script/arguments.h"
#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {
namespace {

// Builds the records of the file and disk commands from argument text and, for DISKS and ASSEMBLE,
// from the brace block that follows. ParseDisks fills a DiskSet with disks and passes the latest
// one to ReadSubBlock, which hangs exceptions on it; ParseCopy later finds that set by name. Lists
// are built through a tail pointer to the last link, so they keep file order without a special
// first case. Records come from the script's store, except the pieces of ASSEMBLE, which their
// argument holds. Views into a line must be used up before the next line is read.
constexpr int16_t kSubComment = 1;
constexpr int16_t kSubExcept = 201;
// ReadSubBlock stores nothing for this keyword or for "#"; having a code merely keeps such lines
// from being reported as ignored.
constexpr int16_t kSubDirMake = 202;

/// The keyword code of a sub-block line, or 0. On a match the line keeps
/// only the text after the keyword, trimmed, but never shorter than two
/// characters when it had them.
int16_t LookupSubKeyword(std::string_view* line) {
  static const struct {
    const char* text;
    int16_t code;
  } kKeywords[] = {
      {"#", kSubComment}, {"EXCEPT", kSubExcept}, {"DIRMAKE", kSubDirMake}};
  size_t start = SkipBlanks(*line);
  for (const auto& k : kKeywords) {
    size_t n = 0;
    // Case is ignored in the line, since the keywords are upper case. No blank has to follow:
    // "#note" matches "#" and leaves "note".
    while (k.text[n] && start + n < line->size() &&
           host::text::AsciiUpper((*line)[start + n]) == k.text[n])
      ++n;
    if (k.text[n]) continue;
    line->remove_prefix(SkipBlanks(*line, start + n));
    // A pattern of "X" and three blanks shrinks to "X" and one blank, because the trim stops at
    // two characters.
    if (line->size() > 2)
      *line = line->substr(0, TrimEnd(*line, 1, line->size() - 1));
    return k.code;
  }
  return 0;
}

/// Reads a disk's sub-block up to its closing line; EXCEPT lines become the
/// disk's exceptions (none when `disk` is none).
void ReadSubBlock(const ParseContext& context, SourceDisk* disk) {
  ExceptEntry** tail = nullptr;
  if (disk) {
    // A second sub-block after the same disk starts its list afresh, replacing the first one's
    // exceptions.
    disk->exceptions = nullptr;
    tail = &disk->exceptions;
  }
  std::string_view line;
  // Without a disk the lines are still read up to the "}", or ParseDisks would take them for disk
  // lines.
  while (ReadBlockLine(*context.file, &line)) {
    int16_t code = LookupSubKeyword(&line);
    if (code == 0 && SkipBlanks(line) < line.size())
      context.file->Notify(ReadNotice::kIgnoredSubLine, line);
    if (code != kSubExcept || !tail) continue;
    ExceptEntry* entry = context.script->store.New<ExceptEntry>();
    context.file->Made(entry);
    entry->pattern.assign(line);
    *tail = entry;
    tail = &entry->next;
  }
}

Definition* DefinitionField(const ParseContext& context,
                            std::string_view name) {
  return context.names->FindDefinition(name);
}

}  // namespace

void ParseDisks(const ParseContext& context, std::string_view text,
                DiskSet* set) {
  NextField(text, 0, &set->name);
  set->named = true;
  std::string_view line;
  if (FindBlockStart(*context.file, &line) != 0) return;
  SourceDisk** tail = &set->disks;
  SourceDisk* latest = nullptr;
  std::string_view fields[4];
  while (ReadBlockLine(*context.file, &line)) {
    // A line with both braces does not get here: ReadBlockLine ends the whole disk list at its
    // "}".
    if (context.file->opens()) {
      if (!latest) context.file->Notify(ReadNotice::kStraySubBlock, line);
      for (char c : line)
        if (c != '{' && !IsWhite(c)) {
          context.file->Notify(ReadNotice::kTextBesideBrace, line);
          break;
        }
      ReadSubBlock(context, latest);
      continue;
    }
    // A disk line needs a name, a label and a prompt screen; anything less
    // is no disk, and a sub-block after it belongs to no disk either.
    if (SplitFields(line, fields, 4) < 3) {
      if (SkipBlanks(line) < line.size())
        context.file->Notify(ReadNotice::kShortDiskLine, line);
      // Blank lines clear it too, so a sub-block has to follow its disk line without a blank line
      // between, or its EXCEPT lines are dropped.
      latest = nullptr;
      continue;
    }
    SourceDisk* disk = context.script->store.New<SourceDisk>();
    context.file->Made(disk);
    disk->name.assign(fields[0]);
    disk->label.assign(fields[1]);
    disk->named = true;
    disk->prompt_screen = context.names->FindScreen(fields[2]);
    disk->copy_screen = context.names->FindScreen(fields[3]);
    *tail = disk;
    tail = &disk->next;
    latest = disk;
  }
}

// The whole text is the set's name, and just the sets of the package being read are searched. An
// unknown name is reported, yet the command still gets its argument.
void ParseCopy(const ParseContext& context, std::string_view text,
               Command* command) {
  auto* argument = context.script->store.New<CopyArgument>();
  if (DiskSet* set = FindNamed(context.package->disks, text))
    argument->first = set->disks;
  else
    context.file->Unresolved(NameKind::kDiskSet, text);
  command->argument = argument;
}

void ParseAssemble(const ParseContext& context, std::string_view text,
                   Command* command) {
  auto* argument = context.script->store.New<AssembleArgument>();
  NextField(text, 0, &argument->target);
  // Attached before the block is looked for, so a missing block still leaves the command its
  // target.
  command->argument = argument;
  std::string_view line;
  if (FindBlockStart(*context.file, &line) != 0) return;
  AssemblePiece** tail = &argument->pieces;
  while (ReadBlockLine(*context.file, &line)) {
    // tail points into the piece added here, so piece_store must keep its elements in place as it
    // grows.
    AssemblePiece& piece = argument->piece_store.emplace_back();
    context.file->Made(&piece);
    piece.name.assign(line.substr(SkipBlanks(line)));
    *tail = &piece;
    tail = &piece.next;
  }
}

// The file commands leave their argument none when the line holds fewer
// fields than the command needs: the command then does nothing.

void ParseDelete(const ParseContext& context, std::string_view text,
                 Command* command) {
  std::string_view fields[2];
  if (SplitFields(text, fields, 2) < 1) return;
  auto* argument = context.script->store.New<DeleteArgument>();
  argument->directory = DefinitionField(context, fields[0]);
  argument->name.assign(fields[1]);
  command->argument = argument;
}

void ParseRename(const ParseContext& context, std::string_view text,
                 Command* command) {
  std::string_view fields[3];
  if (SplitFields(text, fields, 3) < 2) return;
  auto* argument = context.script->store.New<RenameArgument>();
  argument->directory = DefinitionField(context, fields[0]);
  argument->old_name.assign(fields[1]);
  argument->new_name.assign(fields[2]);
  command->argument = argument;
}

void ParseMkdir(const ParseContext& context, std::string_view text,
                Command* command) {
  std::string_view fields[3];
  if (SplitFields(text, fields, 3) < 2) return;
  auto* argument = context.script->store.New<MkdirArgument>();
  argument->directory = DefinitionField(context, fields[0]);
  argument->name.assign(fields[1]);
  // Just the first letter counts, in either case, so "H" and "hidden" mean the same.
  argument->hidden =
      !fields[2].empty() && (fields[2][0] == 'H' || fields[2][0] == 'h');
  command->argument = argument;
}

// Unlike ParseDir, this leaves the command's code out of the record.
void ParseFileTest(const ParseContext& context, std::string_view text,
                   Command* command) {
  std::string_view fields[3];
  if (SplitFields(text, fields, 3) < 2) return;
  auto* argument = context.script->store.New<FileTestArgument>();
  argument->directory = DefinitionField(context, fields[0]);
  argument->name.assign(fields[1]);
  argument->screen = context.names->FindScreen(fields[2]);
  command->argument = argument;
}

void ParseMissingFile(const ParseContext& context, std::string_view text,
                      Command* command) {
  std::string_view fields[5];
  // The first screen must be there; the second and third may be missing and are then null.
  if (SplitFields(text, fields, 5) < 3) return;
  auto* argument = context.script->store.New<MissingFileArgument>();
  argument->directory = DefinitionField(context, fields[0]);
  argument->name.assign(fields[1]);
  argument->first = context.names->FindScreen(fields[2]);
  argument->second = context.names->FindScreen(fields[3]);
  argument->third = context.names->FindScreen(fields[4]);
  command->argument = argument;
}

void ParseChkdir(const ParseContext& context, std::string_view text,
                 Command* command) {
  std::string_view fields[3];
  if (SplitFields(text, fields, 3) < 2) return;
  auto* argument = context.script->store.New<ChkdirArgument>();
  argument->directory = DefinitionField(context, fields[0]);
  // The second field is a screen here, not a file name as in ParseFileTest.
  argument->screen = context.names->FindScreen(fields[1]);
  argument->required = ParseNumber(fields[2]);
  command->argument = argument;
}

}  // namespace install::script
