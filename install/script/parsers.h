// Internal interface between the control file reader and the command
// parsers: the line source, the brace-block readers and one parser per
// command keyword.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "host/drives/file_system.h"
#include "host/textfile/textfile.h"
#include "install/script/model.h"

namespace install::script {

/// The control file as a sequence of lines of at most kMaxLine characters.
class LineSource {
 public:
  explicit LineSource(std::unique_ptr<host::drives::File> file);
  /// Reads the next line into *line: at most 127 characters, the line feed
  /// kept when the line ended there. A longer physical line comes as several
  /// lines. A NUL byte ends the line's text; the rest of that piece is
  /// dropped. False at the end of the file.
  bool Next(std::string* line);

 private:
  host::textfile::TextReader reader_;
};

/// Reads lines until one contains "{" (0: the block is open) or until a line
/// containing "}" or the end of the file (1: there is no block). Lines with
/// neither brace are skipped.
int FindBlockStart(LineSource& file, std::string* buffer);

/// Reads one block line into *buffer without its line feed and returns 1;
/// returns 0 when the line contains "}" (it ends the block and is dropped)
/// or the file has ended.
int ReadBlockLine(LineSource& file, std::string* buffer);

/// The first definition, screen and package of each name among those read
/// so far, found by hashing instead of walking the lists. Names are folded
/// as the model's lookups fold them, so results equal theirs.
class NameIndex {
 public:
  /// Records an entry unless an earlier one has the same name.
  void Add(Definition* definition) { Add(&definitions_, definition); }
  void Add(Screen* screen) { Add(&screens_, screen); }
  void Add(Package* package) { Add(&packages_, package); }
  Definition* FindDefinition(const std::string& name) const { return Find(definitions_, name); }
  /// None for the empty name.
  Screen* FindScreen(const std::string& name) const {
    return name.empty() ? nullptr : Find(screens_, name);
  }
  Package* FindPackage(const std::string& name) const { return Find(packages_, name); }

 private:
  static std::string Fold(const std::string& name);
  template <typename T>
  static void Add(std::unordered_map<std::string, T*>* map, T* node) {
    map->try_emplace(Fold(node->name), node);
  }
  template <typename T>
  static T* Find(const std::unordered_map<std::string, T*>& map, const std::string& name) {
    auto found = map.find(Fold(name));
    return found == map.end() ? nullptr : found->second;
  }
  std::unordered_map<std::string, Definition*> definitions_;
  std::unordered_map<std::string, Screen*> screens_;
  std::unordered_map<std::string, Package*> packages_;
};

/// What every command parser may need besides its argument text.
struct ParseContext {
  Script* script;           ///< The model read so far.
  LineSource* file;         ///< The control file, for commands with blocks.
  Package* package;         ///< The package whose body is being read.
  const NameIndex* names;   ///< Lookups among what was read so far.
};

// Each parser receives the argument text that the keyword lookup left and
// the Command it fills (its code already set).
void ParseSpawn(const ParseContext& context, const std::string& text, Command* command);
void ParseAddMenu(const ParseContext& context, const std::string& text, Command* command);

void ParseDisks(const ParseContext& context, const std::string& text, DiskSet* set);
void ParseCopy(const ParseContext& context, const std::string& text, Command* command);
void ParseAssemble(const ParseContext& context, const std::string& text, Command* command);
void ParseDelete(const ParseContext& context, const std::string& text, Command* command);
void ParseRename(const ParseContext& context, const std::string& text, Command* command);
void ParseMkdir(const ParseContext& context, const std::string& text, Command* command);
void ParseFileTest(const ParseContext& context, const std::string& text, Command* command);
void ParseMissingFile(const ParseContext& context, const std::string& text, Command* command);
void ParseChkdir(const ParseContext& context, const std::string& text, Command* command);

void ParseSelect(const ParseContext& context, const std::string& text, Command* command);
void ParseIniMenu(const ParseContext& context, const std::string& text, Command* command);
void ParseSelPkg(const ParseContext& context, const std::string& text, Command* command);
void ParseSleep(const ParseContext& context, const std::string& text, Command* command);

void ParseDir(const ParseContext& context, const std::string& text, Command* command);
void ParseGetDrive(const ParseContext& context, const std::string& text, Command* command);
void ParseSetDir(const ParseContext& context, const std::string& text, Command* command);

void ParseWinIni(const ParseContext& context, const std::string& text, Command* command);
void ParseAutoexec(const ParseContext& context, const std::string& text, Command* command);
void ParseConfig(const ParseContext& context, const std::string& text, Command* command);

/// Reads the lines of an entry block (WINUPDATE, WINDELETE) after the block
/// has been opened: each line split at its first comma into key and value.
IniEntry* ReadIniEntries(const ParseContext& context);

/// Splits key and line text of a SELECT or INIMENU line from `position`
/// (just after the field before the key) into a new IniEntry.
IniEntry* MenuEntry(const ParseContext& context, const std::string& line,
                    size_t position);

}  // namespace install::script
