// The control file reader: sections, brace blocks, package bodies and the
// command keyword table.
#include "install/script/reader.h"

#include <cstring>

#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {
namespace {

/// Builds a list in file order through a pending node: the node the next
/// entry will fill. A pending node is zero-filled, so lookups never match it.
template <typename T>
class AppendSlot {
 public:
  void Start(Store* store, T** link) {
    store_ = store;
    link_ = link;
    *link_ = store_->New<T>();
  }
  T* pending() const { return *link_; }
  /// The pending node becomes an entry; a fresh pending node follows it.
  void Commit() {
    T* filled = *link_;
    filled->next = store_->New<T>();
    link_ = &filled->next;
  }
  /// Drops the pending node from the list.
  void Complete() { *link_ = nullptr; }

 private:
  Store* store_ = nullptr;
  T** link_ = nullptr;
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

/// True when text continues at `position` with `keyword`, letter case ignored.
bool HasKeyword(const std::string& text, size_t position, const char* keyword,
                size_t length) {
  if (text.size() - position < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (Upper(text[position + i]) != keyword[i]) return false;
  return true;
}

void DropFinalLineFeed(std::string* text) {
  if (!text->empty() && text->back() == '\n') text->pop_back();
}

bool HasChar(const std::string& text, char c) {
  return text.find(c) != std::string::npos;
}

struct Keyword {
  const char* text;
  size_t length;
  int16_t code;
};

#define KW(text, code) {text, sizeof(text) - 1, code}

constexpr int16_t kSectionDefine = 2;
constexpr int16_t kSectionKey = 3;
constexpr int16_t kSectionScreen = 4;
constexpr int16_t kSectionPackage = 5;
constexpr int16_t kSectionPre = 6;
constexpr int16_t kSectionPost = 7;

const Keyword kSectionKeywords[] = {
    KW("#", 1),
    KW("DEFINE", kSectionDefine),
    KW("KEY", kSectionKey),
    KW("SCREEN", kSectionScreen),
    KW("PACKAGE", kSectionPackage),
    KW("PRE", kSectionPre),
    KW("POST", kSectionPost),
};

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
bool EndsKeyword(const std::string& text, size_t position) {
  if (position >= text.size()) return true;
  unsigned char c = static_cast<unsigned char>(text[position]);
  return c < 32 || c == 127 || c == ',' || IsWhite(text[position]);
}

/// The section keyword the line begins with, or 0. On a match the keyword,
/// the white space around it and the final line feed leave the line.
int LookupSectionKeyword(std::string* line) {
  size_t start = SkipBlanks(*line);
  for (const Keyword& k : kSectionKeywords) {
    if (!HasKeyword(*line, start, k.text, k.length)) continue;
    DropLeading(line, SkipBlanks(*line, start + k.length));
    DropFinalLineFeed(line);
    return k.code;
  }
  return 0;
}

/// Fills a Definition from DEFINE header text.
void FillDefinition(const std::string& header, Definition* definition) {
  size_t comma = header.find(',');
  size_t name_end = comma == std::string::npos ? header.size() : comma;
  definition->name.assign(header, 0, name_end > 0 ? TrimEnd(header, 0, name_end - 1) : 0);
  if (definition->name.size() == 1 && IsWhite(definition->name[0]))
    definition->name.clear();
  if (comma != std::string::npos) definition->value.assign(header, comma + 1);
  definition->named = true;
}

class Reader {
 public:
  Reader(Script* script, LineSource* file) : script_(script), file_(file) {}

  void Run() {
    Store* store = &script_->store;
    Definition** tail = &script_->definitions;
    while (*tail) {
      names_.Add(*tail);
      tail = &(*tail)->next;
    }
    definitions_.Start(store, tail);
    keys_.Start(store, &script_->keys);
    screens_.Start(store, &script_->screens);
    packages_.Start(store, &script_->packages);

    std::string line;
    while (file_->Next(&line)) {
      switch (LookupSectionKeyword(&line)) {
        case kSectionDefine:
          FillDefinition(line, definitions_.pending());
          names_.Add(definitions_.pending());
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
        default:
          break;
      }
    }
    definitions_.Complete();
    keys_.Complete();
    screens_.Complete();
    packages_.Complete();
  }

 private:
  void ReadKeys() {
    std::string line;
    if (FindBlockStart(*file_, &line) != 0) return;
    std::string fields[2];
    while (ReadBlockLine(*file_, &line)) {
      KeyBinding* key = keys_.pending();
      SplitFields(line, fields, 2);
      key->name = fields[0];
      key->key = static_cast<uint8_t>(fields[1].empty() ? 0 : fields[1][0]);
      key->named = true;
      keys_.Commit();
    }
  }

  void ReadScreen(const std::string& header) {
    Screen* screen = screens_.pending();
    size_t comma = header.find(',');
    size_t name_end = comma == std::string::npos ? header.size() : comma;
    screen->name.assign(header, 0, name_end > 0 ? TrimEnd(header, 0, name_end - 1) : 0);
    if (screen->name.size() == 1 && IsWhite(screen->name[0])) screen->name.clear();
    screen->named = true;
    if (comma != std::string::npos) {
      size_t second = header.find(',', comma + 1);
      if (second != std::string::npos) {
        screen->row = static_cast<int16_t>(
            ParseNumber(header.substr(comma + 1, second - comma - 1)));
        screen->column = static_cast<int16_t>(ParseNumber(header.substr(second + 1)));
      }
    }
    std::string line;
    if (FindBlockStart(*file_, &line) == 0) {
      AppendSlot<ScreenLine> lines;
      lines.Start(&script_->store, &screen->lines);
      while (ReadBlockLine(*file_, &line)) {
        lines.pending()->text = line;
        lines.Commit();
      }
      lines.Complete();
    }
    names_.Add(screen);
    screens_.Commit();
  }

  void ReadPackage(const std::string& header) {
    size_t commas = 0;
    for (char c : header) commas += c == ',';
    if (commas < 3) return;  // Not a package: its lines are read as outside any block.
    Package* package = packages_.pending();
    std::string number;
    size_t position = NextField(header, 0, &package->name);
    position = NextField(header, position, &package->title);
    position = NextField(header, position, &number);
    CutTo(&package->name, 31);
    CutTo(&number, 31);
    package->number = static_cast<int16_t>(ParseNumber(number));
    std::string target;
    size_t start = SkipBlanks(header, position);
    if (start < header.size())
      target.assign(header, start, TrimEnd(header, start, header.size() - 1) - start);
    package->destination = names_.FindDefinition(target);
    package->named = true;
    names_.Add(package);
    ReadPackageBody(package);
    packages_.Commit();
  }

  void ReadPrePost(Package* package) {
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
    std::string line;
    if (FindBlockStart(*file_, &line) != 0) return;
    AppendSlot<Command> commands;
    AppendSlot<DiskSet> disks;
    commands.Start(&script_->store, &package->commands);
    disks.Start(&script_->store, &package->disks);
    ParseContext context{script_, file_, package, &names_};
    while (ReadBlockLine(*file_, &line)) {
      int16_t code = LookupCommandKeyword(&line);
      if (code == kComment) continue;
      if (code == kDisks) {
        ParseDisks(context, line, disks.pending());
        disks.Commit();
        continue;
      }
      Command* command = commands.pending();
      command->code = code;
      ParseCommand(context, line, command);
      commands.Commit();
    }
    commands.Complete();
    disks.Complete();
  }

  /// The code of a package-body line; leaves the argument text in *line.
  int16_t LookupCommandKeyword(std::string* line) {
    size_t start = SkipBlanks(*line);
    int16_t code = kUnknown;
    size_t rest = start;
    for (const Keyword& k : kCommandKeywords) {
      if (HasKeyword(*line, start, k.text, k.length) &&
          EndsKeyword(*line, start + k.length)) {
        code = k.code;
        rest = start + k.length;
        break;
      }
    }
    DropFinalLineFeed(line);
    DropLeading(line, SkipBlanks(*line, rest));
    if (code == kUnknown && !line->empty() && names_.FindScreen(*line))
      code = kScreenCommand;
    return code;
  }

  void ParseCommand(const ParseContext& context, const std::string& text,
                    Command* command) {
    switch (command->code) {
      case kScreenCommand: command->screen = names_.FindScreen(text); break;
      case kSpawn: ParseSpawn(context, text, command); break;
      case kCopy: ParseCopy(context, text, command); break;
      case kSelect:
      case kSelect1: ParseSelect(context, text, command); break;
      case kIniMenu: ParseIniMenu(context, text, command); break;
      case kDir:
      case kFindDir: ParseDir(context, text, command); break;
      case kAssemble: ParseAssemble(context, text, command); break;
      case kSleep: ParseSleep(context, text, command); break;
      case kSelPkg: ParseSelPkg(context, text, command); break;
      case kChkDir: ParseChkdir(context, text, command); break;
      case kWinUpdate:
      case kWinDelete: ParseWinIni(context, text, command); break;
      case kAutoexec: ParseAutoexec(context, text, command); break;
      case kConfig: ParseConfig(context, text, command); break;
      case kDelete: ParseDelete(context, text, command); break;
      case kRename: ParseRename(context, text, command); break;
      case kMkdir: ParseMkdir(context, text, command); break;
      case kFileFound:
      case kFileNotFound: ParseFileTest(context, text, command); break;
      case kExitFileNotFound:
      case kQuitFileNotFound: ParseMissingFile(context, text, command); break;
      case kGetDrive: ParseGetDrive(context, text, command); break;
      case kSetDir: ParseSetDir(context, text, command); break;
      case kAddMenu: ParseAddMenu(context, text, command); break;
      default: break;  // No arguments.
    }
  }

  Script* script_;
  LineSource* file_;
  AppendSlot<Definition> definitions_;
  AppendSlot<KeyBinding> keys_;
  AppendSlot<Screen> screens_;
  AppendSlot<Package> packages_;
  NameIndex names_;
};

}  // namespace

std::string NameIndex::Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = Upper(c);
  return folded;
}

LineSource::LineSource(std::unique_ptr<host::drives::File> file)
    : reader_(std::move(file)) {}

bool LineSource::Next(std::string* line) {
  if (!reader_.ReadLine(line, kMaxLine + 1)) return false;
  // A line of exactly kMaxLine characters still takes its line feed.
  if (line->size() == kMaxLine && line->back() != '\n' && reader_.PeekChar() == '\n')
    line->push_back(static_cast<char>(reader_.ReadChar()));
  size_t nul = line->find('\0');
  if (nul != std::string::npos) line->resize(nul);
  return true;
}

int FindBlockStart(LineSource& file, std::string* buffer) {
  while (file.Next(buffer)) {
    if (HasChar(*buffer, '{')) return 0;
    if (HasChar(*buffer, '}')) return 1;
  }
  return 1;
}

int ReadBlockLine(LineSource& file, std::string* buffer) {
  if (!file.Next(buffer) || HasChar(*buffer, '}')) return 0;
  DropFinalLineFeed(buffer);
  return 1;
}

void AddBuiltinDefinitions(Script* script) {
  static const char* const kBuiltins[] = {
      "PACKAGE,NONE", "DEFAULTDIR,\\", "DISK, ", "UPDATEPATH, ", "DRIVE,A:", "VERSION,?",
  };
  Definition** tail = &script->definitions;
  while (*tail) tail = &(*tail)->next;
  for (const char* text : kBuiltins) {
    Definition* definition = script->store.New<Definition>();
    FillDefinition(text, definition);
    *tail = definition;
    tail = &definition->next;
  }
}

int ReadControlFile(host::drives::FileSystem& files, const std::string& path,
                    Script* script) {
  script->definitions = nullptr;
  script->keys = nullptr;
  script->screens = nullptr;
  script->packages = nullptr;
  script->pre = script->store.New<Package>();
  script->post = script->store.New<Package>();
  AddBuiltinDefinitions(script);
  std::unique_ptr<host::drives::File> file;
  if (files.OpenRead(path, &file) != 0 || !file) return 0;
  LineSource source(std::move(file));
  Reader(script, &source).Run();
  return 1;
}

}  // namespace install::script
