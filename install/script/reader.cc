// SPDX-License-Identifier: GPL-3.0-or-later
// The control file reader: sections, brace blocks, package bodies and the
// command keyword table.
#include "install/script/reader.h"

#include <cstdint>
#include <string_view>

#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {
namespace {

/// Builds a list in file order through a pending node: the node the next
/// entry will fill. A pending node is zero-filled, so lookups never match it.
template <typename T>
class AppendSlot {
 public:
  // Overwrites whatever *link held with a fresh node, so `link` must be the null end of a list. A
  // caller that wants to keep existing entries has to walk to that end first, as Run does for the
  // definitions.
  void Start(Store* store, T** link) {
    store_ = store;
    link_ = link;
    *link_ = store_->New<T>();
  }
  T* pending() const { return *link_; }
  /// The pending node becomes an entry; a fresh pending node follows it.
  void Commit() {
    // The filled node is already linked in, so only its successor has to be added. `link_` then
    // moves to that node's `next`, which lets Complete cut the list right after the last real
    // entry.
    T* filled = *link_;
    filled->next = store_->New<T>();
    link_ = &filled->next;
  }
  /// Drops the pending node from the list.
  void Complete() { *link_ = nullptr; }

 private:
  Store* store_ = nullptr;
  // Address of the pointer that holds the pending node: the list head at first, afterwards the
  // `next` of the last committed entry.
  T** link_ = nullptr;
};

/// True when text continues at `position` with `keyword`, letter case ignored.
bool HasKeyword(std::string_view text, size_t position, const char* keyword,
                size_t length) {
  // `position` must not exceed text.size(), because the unsigned subtraction would wrap and let
  // the loop read past the end. Only the text is upper-cased, so table keywords have to be written
  // in capitals.
  if (text.size() - position < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (host::text::AsciiUpper(text[position + i]) != keyword[i]) return false;
  return true;
}

void DropLeading(std::string_view* text, size_t n) {
  // The clamp is needed because remove_prefix is undefined for more characters than the view
  // holds.
  text->remove_prefix(n < text->size() ? n : text->size());
}

struct Keyword {
  const char* text;
  size_t length;
  int16_t code;
};

// Takes string literals only: sizeof counts the array with its terminating NUL, hence the minus
// one. "COPY" has size 5 and gives length 4.
#define KW(text, code) \
  { text, sizeof(text) - 1, code }

// Section codes start at 2 because LookupSectionKeyword returns 0 for no match and the table gives
// "#" the code 1.
constexpr int16_t kSectionDefine = 2;
constexpr int16_t kSectionKey = 3;
constexpr int16_t kSectionScreen = 4;
constexpr int16_t kSectionPackage = 5;
constexpr int16_t kSectionPre = 6;
constexpr int16_t kSectionPost = 7;

// These match as plain prefixes with no check that the word ends, unlike the command table:
// "#note" is a comment here, and "KEYS" matches KEY. No entry may therefore be a prefix of a later
// one, or the later one would never be reached.
const Keyword kSectionKeywords[] = {
    KW("#", 1),
    KW("DEFINE", kSectionDefine),
    KW("KEY", kSectionKey),
    KW("SCREEN", kSectionScreen),
    KW("PACKAGE", kSectionPackage),
    KW("PRE", kSectionPre),
    KW("POST", kSectionPost),
};

// EndsKeyword must also hold for a match, so SELECT does not swallow SELECT1 and their order does
// not matter. The rule covers "#" too: "# note" is a comment, while "#note" goes on to the screen
// lookup.
const Keyword kCommandKeywords[] = {
    KW("#", kComment),
    KW("SPAWN", kSpawn),
    KW("DISKS", kDisks),
    KW("COPY", kCopy),
    KW("FONTS", kFonts),
    KW("SELECT", kSelect),
    KW("SELECT1", kSelect1),
    KW("INIMENU", kIniMenu),
    KW("CLS", kCls),
    KW("OK", kOk),
    KW("DIR", kDir),
    KW("FINDDIR", kFindDir),
    KW("EXIT", kExit),
    KW("ASSEMBLE", kAssemble),
    KW("SLEEP", kSleep),
    KW("SELPKG", kSelPkg),
    KW("CHKDIR", kChkDir),
    KW("WINUPDATE", kWinUpdate),
    KW("WINDELETE", kWinDelete),
    KW("AUTOEXEC", kAutoexec),
    KW("CONFIG", kConfig),
    KW("DELETE", kDelete),
    KW("RENAME", kRename),
    KW("MKDIR", kMkdir),
    KW("FILEFOUND", kFileFound),
    KW("FILENOTFOUND", kFileNotFound),
    KW("EXITFILENOTFOUND", kExitFileNotFound),
    KW("QUITFILENOTFOUND", kQuitFileNotFound),
    KW("GETDRIVE", kGetDrive),
    KW("SETDIR", kSetDir),
    KW("RESETDIR", kResetDir),
    KW("ADDMENU", kAddMenu),
};

#undef KW

/// The character after a command keyword must end the word.
bool EndsKeyword(std::string_view text, size_t position) {
  if (position >= text.size()) return true;
  // Without the unsigned cast, characters above 127 could be negative where char is signed, and
  // would pass the `c < 32` test as word ends.
  unsigned char c = static_cast<unsigned char>(text[position]);
  return c < 32 || c == 127 || c == ',' || IsWhite(text[position]);
}

/// The section keyword the line begins with, or 0. On a match the keyword
/// and the white space around it leave the line.
int LookupSectionKeyword(std::string_view* line) {
  size_t start = SkipBlanks(*line);
  for (const Keyword& k : kSectionKeywords) {
    if (!HasKeyword(*line, start, k.text, k.length)) continue;
    DropLeading(line, SkipBlanks(*line, start + k.length));
    return k.code;
  }
  // With no match the line is left whole, leading blanks included, so a notice can show it as it
  // was read.
  return 0;
}

/// True when the line holds something besides braces and white space: text
/// that a line opening or closing a block loses.
bool HasTextBesideBraces(std::string_view line) {
  for (char c : line)
    if (c != '{' && c != '}' && !IsWhite(c)) return true;
  return false;
}

bool IsBlank(std::string_view line) { return SkipBlanks(line) == line.size(); }

/// Fills a Definition from DEFINE header text.
void FillDefinition(std::string_view header, Definition* definition) {
  size_t comma = header.find(',');
  // Only the first comma separates. "DRIVE,A:" gives the name DRIVE and the value "A:", while
  // "DISK, " gives a value of one blank, since the value is not trimmed. The zero test below keeps
  // `name_end - 1` from wrapping when the header is empty or starts with a comma.
  size_t name_end = comma == std::string::npos ? header.size() : comma;
  definition->name.assign(
      header.substr(0, name_end > 0 ? TrimEnd(header, 0, name_end - 1) : 0));
  if (definition->name.size() == 1 && IsWhite(definition->name[0]))
    definition->name.clear();
  if (comma != std::string::npos)
    definition->value.assign(header.substr(comma + 1));
  // Set even when the name came out empty; it marks the node as filled, not as having a usable
  // name.
  definition->named = true;
}

// Reads the file in a single pass. References are looked up while their line is being read, so a
// name can only match a record that stands earlier in the file or is built in.
class Reader {
 public:
  Reader(Script* script, LineSource* file)
      : script_(script), file_(file), names_(script) {}

  void Run() {
    Store* store = &script_->store;
    // The built-in definitions are already in the list, and starting at its head would drop them.
    // The other three lists are empty at this point, so their heads serve directly.
    Definition** tail = &script_->definitions;
    while (*tail) tail = &(*tail)->next;
    definitions_.Start(store, tail);
    keys_.Start(store, &script_->keys);
    screens_.Start(store, &script_->screens);
    packages_.Start(store, &script_->packages);
    names_.ReportMissesOf(file_);

    std::string_view line;
    while (file_->Next(&line)) {
      // The lookup strips the keyword, so the handlers below receive header text only. A brace on
      // the header line does not open the block: FindBlockStart begins with the line after it.
      switch (LookupSectionKeyword(&line)) {
        case kSectionDefine:
          file_->Made(definitions_.pending());
          FillDefinition(line, definitions_.pending());
          definitions_.Commit();
          break;
        case kSectionKey:
          ReadKeys();
          break;
        case kSectionScreen:
          ReadScreen(line);
          break;
        case kSectionPackage:
          ReadPackage(line);
          break;
        case kSectionPre:
          ReadPrePost(script_->pre);
          break;
        case kSectionPost:
          ReadPrePost(script_->post);
          break;
        case 1:  // A comment line.
          break;
        default:
          if (!IsBlank(line)) file_->Notify(ReadNotice::kStrayLine, line);
          break;
      }
    }
    // Each list still ends in its pending node, which would otherwise stay behind as a blank
    // record. This also runs when reading stopped on an error.
    definitions_.Complete();
    keys_.Complete();
    screens_.Complete();
    packages_.Complete();
  }

 private:
  void ReadKeys() {
    std::string_view line;
    if (FindBlockStart(*file_, &line) != 0) return;
    std::string_view fields[2];
    // Each line up to the closing brace makes a binding, a blank line included.
    while (ReadBlockLine(*file_, &line)) {
      KeyBinding* key = keys_.pending();
      file_->Made(key);
      SplitFields(line, fields, 2);
      key->name.assign(fields[0]);
      // Only the first character of the second field counts. The cast keeps codes above 127
      // positive, and a missing field gives 0.
      key->key = static_cast<uint8_t>(fields[1].empty() ? 0 : fields[1][0]);
      key->named = true;
      keys_.Commit();
    }
  }

  void ReadScreen(std::string_view header) {
    Screen* screen = screens_.pending();
    // Reported before the body is read, while the source still stands on the header line; later
    // the line number would be that of the block's end.
    file_->Made(screen);
    size_t comma = header.find(',');
    size_t name_end = comma == std::string::npos ? header.size() : comma;
    screen->name.assign(
        header.substr(0, name_end > 0 ? TrimEnd(header, 0, name_end - 1) : 0));
    if (screen->name.size() == 1 && IsWhite(screen->name[0]))
      screen->name.clear();
    screen->named = true;
    if (comma != std::string::npos) {
      size_t second = header.find(',', comma + 1);
      // Row and column are taken together or not at all. "MAIN,5,10" gives row 5 and column 10,
      // while "MAIN,5" has no second comma and leaves both at the zero of the new node.
      if (second != std::string::npos) {
        screen->row = static_cast<int16_t>(
            ParseNumber(header.substr(comma + 1, second - comma - 1)));
        screen->column =
            static_cast<int16_t>(ParseNumber(header.substr(second + 1)));
      }
    }
    std::string_view line;
    if (FindBlockStart(*file_, &line) == 0) {
      AppendSlot<ScreenLine> lines;
      lines.Start(&script_->store, &screen->lines);
      // Lines are stored as read, blank ones included, and section keywords among them are plain
      // text. A screen line cannot contain a closing brace, since that ends the block.
      while (ReadBlockLine(*file_, &line)) {
        lines.pending()->text.assign(line);
        lines.Commit();
      }
      lines.Complete();
    }
    // Committed even when no block followed, so the screen then exists without lines.
    screens_.Commit();
  }

  void ReadPackage(std::string_view header) {
    size_t commas = 0;
    for (char c : header) commas += c == ',';
    // Four fields need three commas: "A,B,1" is refused and "A,B,1,C" is accepted. The pending
    // node has not been touched yet, so the next package can still use it.
    if (commas < 3) {
      // Not a package: its lines are read as outside any block.
      file_->Notify(ReadNotice::kShortHeader, header);
      return;
    }
    Package* package = packages_.pending();
    file_->Made(package);
    std::string_view name, title, number;
    size_t position = NextField(header, 0, &name);
    position = NextField(header, position, &title);
    position = NextField(header, position, &number);
    package->name.assign(CutTo(name, 31));
    package->title.assign(title);
    package->number = static_cast<int16_t>(ParseNumber(CutTo(number, 31)));
    // The last field is the whole rest of the header, further commas included, trimmed at both
    // ends. If nothing but white space is left, the lookup gets an empty name.
    std::string_view target;
    size_t start = SkipBlanks(header, position);
    if (start < header.size())
      target = header.substr(start,
                             TrimEnd(header, start, header.size() - 1) - start);
    package->destination = names_.FindDefinition(target);
    package->named = true;
    // The header fields are filled first because the command parsers receive this package through
    // their context.
    ReadPackageBody(package);
    packages_.Commit();
  }

  void ReadPrePost(Package* package) {
    // `pre` and `post` are single records, so a repeated section replaces the earlier one. The
    // lists must be cleared here: when no block follows, ReadPackageBody returns without touching
    // them and the old commands would remain.
    file_->Made(package);
    package->name.clear();
    package->title.clear();
    package->named = true;
    package->flags = 0;
    package->number = 0;
    package->destination = nullptr;
    package->commands = nullptr;
    package->disks = nullptr;
    ReadPackageBody(package);
  }

  void ReadPackageBody(Package* package) {
    std::string_view line;
    if (FindBlockStart(*file_, &line) != 0) return;
    AppendSlot<Command> commands;
    AppendSlot<DiskSet> disks;
    commands.Start(&script_->store, &package->commands);
    disks.Start(&script_->store, &package->disks);
    // The parsers also get the line source, so a command or DISKS line with a block of its own can
    // read on from here. The loop then continues after the lines they took.
    ParseContext context{script_, file_, package, &names_};
    while (ReadBlockLine(*file_, &line)) {
      int16_t code = LookupCommandKeyword(&line);
      if (code == kComment) continue;
      // Disk sets go to a list of their own, so their position among the commands is not kept.
      if (code == kDisks) {
        file_->Made(disks.pending());
        ParseDisks(context, line, disks.pending());
        disks.Commit();
        continue;
      }
      // Every remaining line makes a command, even a blank one, which gets kUnknown without a
      // notice.
      Command* command = commands.pending();
      file_->Made(command);
      if (code == kUnknown && !line.empty())
        file_->Notify(ReadNotice::kUnknownCommand, line);
      // Must be set before ParseCommand, which picks the parser by it.
      command->code = code;
      ParseCommand(context, line, command);
      commands.Commit();
    }
    commands.Complete();
    disks.Complete();
  }

  /// The code of a package-body line; leaves the argument text in *line.
  /// The first keyword of the table that the line begins with wins.
  int16_t LookupCommandKeyword(std::string_view* line) {
    size_t start = SkipBlanks(*line);
    int16_t code = kUnknown;
    // Stays at `start` when no keyword matches, so only leading blanks are dropped and the full
    // text remains for the screen lookup.
    size_t rest = start;
    for (const Keyword& k : kCommandKeywords) {
      if (HasKeyword(*line, start, k.text, k.length) &&
          EndsKeyword(*line, start + k.length)) {
        code = k.code;
        rest = start + k.length;
        break;
      }
    }
    DropLeading(line, SkipBlanks(*line, rest));
    // Screens are tried only after the keywords, so a line reading COPY is the command even if a
    // screen has that name.
    if (code == kUnknown && !line->empty() && names_.IsScreen(*line))
      code = kScreenCommand;
    return code;
  }

  void ParseCommand(const ParseContext& context, std::string_view text,
                    Command* command) {
    // Codes without a case, such as kCls, kOk and kUnknown, keep only their code; text after the
    // keyword is ignored.
    switch (command->code) {
      case kScreenCommand:
        command->screen = names_.FindScreen(text);
        break;
      case kSpawn:
        ParseSpawn(context, text, command);
        break;
      case kCopy:
        ParseCopy(context, text, command);
        break;
      case kSelect:
      case kSelect1:
        ParseSelect(context, text, command);
        break;
      case kIniMenu:
        ParseIniMenu(context, text, command);
        break;
      case kDir:
      case kFindDir:
        ParseDir(context, text, command);
        break;
      case kAssemble:
        ParseAssemble(context, text, command);
        break;
      case kSleep:
        ParseSleep(context, text, command);
        break;
      case kSelPkg:
        ParseSelPkg(context, text, command);
        break;
      case kChkDir:
        ParseChkdir(context, text, command);
        break;
      case kWinUpdate:
      case kWinDelete:
        ParseWinIni(context, text, command);
        break;
      case kAutoexec:
        ParseAutoexec(context, text, command);
        break;
      case kConfig:
        ParseConfig(context, text, command);
        break;
      case kDelete:
        ParseDelete(context, text, command);
        break;
      case kRename:
        ParseRename(context, text, command);
        break;
      case kMkdir:
        ParseMkdir(context, text, command);
        break;
      case kFileFound:
      case kFileNotFound:
        ParseFileTest(context, text, command);
        break;
      case kExitFileNotFound:
      case kQuitFileNotFound:
        ParseMissingFile(context, text, command);
        break;
      case kGetDrive:
        ParseGetDrive(context, text, command);
        break;
      case kSetDir:
        ParseSetDir(context, text, command);
        break;
      case kAddMenu:
        ParseAddMenu(context, text, command);
        break;
      default:
        break;  // No arguments.
    }
  }

  // Neither this nor `file_` is owned; both must outlive the reader.
  Script* script_;
  LineSource* file_;
  AppendSlot<Definition> definitions_;
  AppendSlot<KeyBinding> keys_;
  AppendSlot<Screen> screens_;
  AppendSlot<Package> packages_;
  NameIndex names_;
};

}  // namespace

LineSource::LineSource(std::unique_ptr<host::drives::File> file,
                       ReadObserver* observer)
    : reader_(std::move(file)), observer_(observer) {}

bool LineSource::Next(std::string_view* line) {
  // Cleared before reading, so the flags describe the current line only, even after a failed read.
  opens_ = closes_ = false;
  bool line_end;
  // False means either the end of the file or a read error; ReadControlFile asks failed()
  // afterwards to tell them apart.
  if (!reader_.NextLine(line, kMaxLine, &line_end)) return false;
  // `line_ended_` still describes the previous piece here. A line cut into three pieces is thus
  // counted once and reported twice, both times under the same number.
  if (line_ended_) {
    ++line_;
  } else if (observer_) {
    // A piece that continues the line before it: that line was cut.
    observer_->Notice(ReadNotice::kLongLine, line_, *line);
  }
  line_ended_ = line_end;
  for (size_t i = 0; i < line->size(); ++i) {
    switch ((*line)[i]) {
      // A NUL ends the line early. Braces before it have already been counted, and those after it
      // are ignored.
      case '\0':
        *line = line->substr(0, i);
        return true;
      case '{':
        opens_ = true;
        break;
      case '}':
        closes_ = true;
        break;
      default:
        break;
    }
  }
  return true;
}

// Returns 0 once a block is open and 1 if there is none. All lines up to the brace are consumed,
// section headers too: KEY without a block, followed by a SCREEN section, takes that section's
// block as its own.
int FindBlockStart(LineSource& file, std::string_view* buffer) {
  while (file.Next(buffer)) {
    // Tested before closes(), so "{ }" on one line opens a block that runs on to the next closing
    // brace.
    if (file.opens()) {
      if (HasTextBesideBraces(*buffer))
        file.Notify(ReadNotice::kTextBesideBrace, *buffer);
      return 0;
    }
    if (file.closes()) {
      file.Notify(ReadNotice::kNoBlock, *buffer);
      return 1;
    }
    if (!IsBlank(*buffer)) file.Notify(ReadNotice::kSkippedLine, *buffer);
  }
  file.Notify(ReadNotice::kNoBlock, {});
  return 1;
}

// Returns 1 with a body line and 0 at the end of the block. The end of the file closes the block
// as a brace would, so entries read so far are kept. Opening braces are not counted, so this
// function does not nest blocks.
int ReadBlockLine(LineSource& file, std::string_view* buffer) {
  if (!file.Next(buffer)) {
    file.Notify(ReadNotice::kOpenBlock, {});
    return 0;
  }
  if (!file.closes()) return 1;
  if (HasTextBesideBraces(*buffer))
    file.Notify(ReadNotice::kTextBesideBrace, *buffer);
  return 0;
}

void AddBuiltinDefinitions(Script* script) {
  // Written as DEFINE header text so that FillDefinition treats them exactly like definitions from
  // the file.
  static const char* const kBuiltins[] = {
      "PACKAGE,NONE", "DEFAULTDIR,\\", "DISK, ",
      "UPDATEPATH, ", "DRIVE,A:",      "VERSION,?",
  };
  Definition** tail = &script->definitions;
  while (*tail) tail = &(*tail)->next;
  for (const char* text : kBuiltins) {
    Definition* definition = script->store.New<Definition>();
    FillDefinition(text, definition);
    *tail = definition;
    // Advancing the tail keeps the table's order; definitions from the file are later appended
    // behind these.
    tail = &definition->next;
  }
}

int ReadControlFile(host::drives::FileSystem& files, const std::string& path,
                    Script* script, ReadObserver* observer) {
  // Only the list heads are reset; the nodes belong to the store.
  script->definitions = nullptr;
  script->keys = nullptr;
  script->screens = nullptr;
  script->packages = nullptr;
  // Allocated up front, so both pointers are valid even when the file has no PRE or POST section.
  script->pre = script->store.New<Package>();
  script->post = script->store.New<Package>();
  // Comes before the file is opened, so after a failed open the script still holds the built-in
  // definitions and otherwise empty lists.
  AddBuiltinDefinitions(script);
  std::unique_ptr<host::drives::File> file;
  // A nonzero result from OpenRead means failure. The function itself works the other way round: 0
  // is failure and 1 is success.
  if (files.OpenRead(path, &file) || !file) return 0;
  LineSource source(std::move(file), observer);
  Reader(script, &source).Run();
  // A file that could not be read to its end is as unreadable as one that
  // cannot be opened: half a control file would install half a product.
  return source.failed() ? 0 : 1;
}

}  // namespace install::script
