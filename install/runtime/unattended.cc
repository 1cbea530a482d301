// SPDX-License-Identifier: GPL-3.0-or-later
// Answers by meaning for a run without a user.
#include "install/runtime/unattended.h"

#include <cstdio>

#include "host/text/ascii.h"
#include "install/runtime/end.h"
#include "install/ui/console_ops.h"
#include "install/ui/prompts.h"

namespace install {
namespace {

using script::Command;
using script::Package;
using script::SelectItem;

// Packages and menu items are marked with the same bit, so MainMenu and ItemMenu both answer by
// setting or clearing it in `flags`.
constexpr int16_t kSelectedBit = 0x1;

// The form of every key in values_. Storing and looking up must both go through it, so that --set
// appdir=... reaches the definition APPDIR.
std::string Folded(const std::string& name) {
  return host::text::AsciiUpper(name);
}

// Strips spaces and tabs at both ends; a text of nothing else becomes empty.
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// NAME=VALUE split at the first "="; false without a name.
bool SplitAssignment(const std::string& text, std::string* name,
                     std::string* value) {
  // Only the first "=" splits, so "A=B=C" gives the name A and the value "B=C". The name is
  // trimmed, the value is kept as written.
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *name = Trimmed(text.substr(0, eq));
  *value = text.substr(eq + 1);
  // A name of blanks alone, as in " =X", gets past the test above and is refused here.
  return !name->empty();
}

// What the path editor takes: letters, digits and . : \ _, at most
// `maximum` characters; letters come out in upper case.
bool EditorTakes(const std::string& value, int maximum, std::string* typed) {
  // *typed is complete only when this returns true; after a refused character it holds just the
  // part before it. "c:\app" comes out as "C:\APP", while "C:\MY APP" is refused for its space.
  if (static_cast<int>(value.size()) > maximum) return false;
  typed->clear();
  for (char c : value) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '\\' ||
              c == '_';
    if (!ok) return false;
    typed->push_back(host::text::AsciiUpper(c));
  }
  return true;
}

// Only for messages: a missing screen and one without a name both read "(none)".
std::string ScreenName(const script::Screen* screen) {
  return screen && screen->named ? screen->name : std::string("(none)");
}

// Every menu of a package body that a --select can name: its name, its
// items and whether it takes more than one item.
struct NamedMenu {
  // The pointers belong to the script, so a NamedMenu is good only as long as the script's lists
  // are.
  const Command* command;
  std::string name;
  SelectItem* items;
  bool multiple;
};

// Both Check and SelectionFor recognise menus through this, so a --select is matched by the same
// menu names when it is checked and when it is used. *menu is left alone when the result is false.
bool MenuOf(const Command* command, NamedMenu* menu) {
  if (command->code == script::kSelect || command->code == script::kSelect1) {
    auto* a = dynamic_cast<const script::SelectArgument*>(command->argument);
    if (!a) return false;
    *menu = {command, a->name, a->items, command->code == script::kSelect};
    return true;
  }
  if (command->code == script::kIniMenu) {
    auto* a = dynamic_cast<const script::IniMenuArgument*>(command->argument);
    if (!a) return false;
    *menu = {command, a->name, a->items, false};
    return true;
  }
  return false;
}

// Lists PRE's menus first, then the packages' in list order, then POST's. Several entries may have
// the same name.
std::vector<NamedMenu> Menus(const script::Script& script) {
  std::vector<NamedMenu> menus;
  auto add = [&menus](const Package* package) {
    if (!package) return;
    for (const Command* c = package->commands; c; c = c->next) {
      NamedMenu menu;
      if (MenuOf(c, &menu)) menus.push_back(menu);
    }
  };
  add(script.pre);
  for (const Package* p = script.packages; p; p = p->next) add(p);
  add(script.post);
  return menus;
}

}  // namespace

// A negative number rules the package out because no pass of the main flow reaches it. Otherwise
// the command only has to be in the list: a stop before it can still keep EXIT from running.
bool RunsExit(const Package* package) {
  if (!package || package->number < 0) return false;
  for (const Command* c = package->commands; c; c = c->next)
    if (c->code == script::kExit) return true;
  return false;
}

UnattendedAnswers::UnattendedAnswers(UnattendedOptions options)
    : options_(std::move(options)) {}

// Has to succeed before the run starts, because it also fills values_ and selections_, from which
// the later answers are taken. It checks --set only for a known definition; whether the value
// suits a path or a drive shows when that question comes. After a false result the two tables may
// be partly filled.
bool UnattendedAnswers::Check(const script::Script& script, std::string* err) {
  for (const std::string& name : options_.packages) {
    if (name == "*") continue;
    const Package* p = script::FindPackage(script, name);
    // PRE and POST run by themselves and are not items of the main menu, so they cannot be asked
    // for by name.
    if (!p || p == script.pre || p == script.post) {
      *err = "--package " + name + ": no package of that name";
      return false;
    }
  }
  values_.clear();
  for (const std::string& text : options_.values) {
    std::string name, value;
    if (!SplitAssignment(text, &name, &value)) {
      *err = "--set: expected NAME=VALUE, got '" + text + "'";
      return false;
    }
    if (!script::FindDefinition(script, name)) {
      *err = "--set " + text + ": no definition " + name;
      return false;
    }
    // When a name is set twice, the later value replaces the earlier one.
    values_[Folded(name)] = value;
  }
  selections_.clear();
  std::vector<NamedMenu> menus = Menus(script);
  for (const std::string& text : options_.selections) {
    Selection selection;
    std::string items;
    if (!SplitAssignment(text, &selection.name, &items)) {
      *err = "--select: expected NAME=ITEM[,ITEM...], got '" + text + "'";
      return false;
    }
    // The condition looks at the whole text, which does not change, so it only keeps an empty list
    // from yielding one empty title; the loop itself ends at the last comma. "A, B" gives A and B.
    // "MENU=" gives no titles, which is accepted and later clears every mark of that menu.
    for (size_t start = 0; !Trimmed(items).empty();) {
      size_t comma = items.find(',', start);
      selection.items.push_back(Trimmed(
          items.substr(start, comma == std::string::npos ? std::string::npos
                                                         : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // "*" means every item only when it stands alone; in a longer list it is compared like any
    // other title.
    bool all = selection.items.size() == 1 && selection.items[0] == "*";
    bool found = false;
    // Menus that share the name are all checked, so the selection has to suit each of them and not
    // just the first.
    for (const NamedMenu& menu : menus) {
      if (!script::NamesEqual(menu.name, selection.name)) continue;
      found = true;
      if (!menu.multiple && (all || selection.items.size() > 1)) {
        *err = "--select " + text + ": " + selection.name +
               " is a menu of one choice: name one item";
        return false;
      }
      // With "*" there are no titles to look up in the menu.
      if (all) continue;
      for (const std::string& title : selection.items) {
        bool listed = false;
        for (const SelectItem* item = menu.items; item; item = item->next)
          listed = listed || script::NamesEqual(item->text, title);
        if (!listed) {
          *err = "--select " + text + ": " + selection.name + " has no item '" +
                 title + "'";
          return false;
        }
      }
    }
    if (!found) {
      *err = "--select " + text + ": no SELECT, SELECT1 or INIMENU names " +
             selection.name;
      return false;
    }
    selections_.push_back(std::move(selection));
  }
  return true;
}

// The snapshot comes first, so the console records the screen as it was when the question was
// asked.
int UnattendedAnswers::Prompt(Context& context, PromptKind kind) {
  if (context.console) context.console->Snapshot();
  switch (kind) {
    case PromptKind::kContinueOrQuit:
    case PromptKind::kContinueChangeDirOrQuit:
      return 0;
    case PromptKind::kContinueOrQuitEnterQuits: {
      // CONTINUE goes on; a file without that key leaves Enter, which quits.
      const script::KeyBinding* key =
          script::FindKey(context.state.script, "CONTINUE");
      return key && key->key != 0 ? 0 : 1;
    }
    case PromptKind::kContinue:
      return 13;
    case PromptKind::kUpdateOrNoUpdate:
      return 1;
    case PromptKind::kAnyKey:
      return ui::kEnter;
  }
  return 0;
}

// The answer goes into the flags of the script's own packages or items. Nothing is returned, and
// the callers read the marks from there.
void UnattendedAnswers::Menu(Context& context, const MenuQuestion& question) {
  if (context.console) context.console->Snapshot();
  if (question.packages)
    MainMenu(context, question.packages);
  else
    ItemMenu(question);
}

bool UnattendedAnswers::Chosen(const Package* package) const {
  // Without any --package, the packages that run EXIT are held back from the first menu, as an
  // EXIT there would end the passes before the remaining packages had run. "*" does include them.
  if (options_.packages.empty()) return !RunsExit(package);
  for (const std::string& name : options_.packages)
    if (name == "*" ||
        (package->named && script::NamesEqual(name, package->name)))
      return true;
  return false;
}

// The first menu marks the chosen packages, the second only the package that runs EXIT, and a
// third ends the run. With P and Leave, where Leave runs EXIT, the first menu marks P, the second
// marks Leave, and its EXIT ends the loop.
void UnattendedAnswers::MainMenu(Context& context, Package* packages) {
  ++main_menus_;
  if (!exit_package_) {
    // Takes the first package in the list that can still run EXIT; a done one would be skipped by
    // the passes. Once found, it is kept for the later menus.
    for (const Package* p = packages; p && !exit_package_; p = p->next)
      if (RunsExit(p) && !(p->flags & script::kDone)) exit_package_ = p;
    // If there is none, the chosen packages still get their run from the first menu and the end
    // comes at the second, unless trapped_ends_at_once asks for it right away.
    if (!exit_package_ && (main_menus_ > 1 || options_.trapped_ends_at_once))
      Unsettled(context, "MAINMENU",
                "no package of the main menu runs EXIT: the user is trapped "
                "in the menu and the installation cannot end");
  }
  // Reached when the exit package was marked but stopped before its EXIT. exit_package_ is set
  // here, because the check above does not let a later menu pass without one.
  if (main_menus_ > 2)
    Unsettled(context, "MAINMENU",
              "the main menu came back after package " + exit_package_->name +
                  ", which runs EXIT, was chosen");
  for (Package* p = packages; p; p = p->next) {
    if (p->flags & script::kDone) continue;  // Shown with a bullet.
    // Marks from the control file or from SELPKG are overwritten for every package that is not
    // done. From the second menu on, a chosen package that was stopped is not tried again.
    bool mark = main_menus_ == 1 ? Chosen(p) : p == exit_package_;
    if (mark)
      p->flags |= kSelectedBit;
    else
      p->flags &= ~kSelectedBit;
  }
}

// The result points into selections_, so it holds only until Check fills that list again. Null
// means that the command is no menu or that no --select names it.
const UnattendedAnswers::Selection* UnattendedAnswers::SelectionFor(
    const Command* command) const {
  NamedMenu menu;
  if (!command || !MenuOf(command, &menu)) return nullptr;
  const Selection* found = nullptr;
  for (const Selection& s : selections_)
    if (script::NamesEqual(s.name, menu.name)) found = &s;  // The last wins.
  return found;
}

void UnattendedAnswers::ItemMenu(const MenuQuestion& question) {
  const Selection* selection = SelectionFor(question.command);
  if (!selection && !options_.every_item) return;  // The marks it shows.
  // Getting here without a selection means that every_item is set, so all items are marked.
  bool all = !selection ||
             (selection->items.size() == 1 && selection->items[0] == "*");
  for (SelectItem* item = question.items; item; item = item->next) {
    // Every item is written, marked or not. If A is marked by default and the selection is MENU=B,
    // A loses its mark and only B keeps one.
    bool mark = all;
    if (!all)
      for (const std::string& title : selection->items)
        mark = mark || script::NamesEqual(item->text, title);
    if (mark)
      item->flags |= kSelectedBit;
    else
      item->flags &= ~kSelectedBit;
  }
}

// *text comes in with the path shown and is changed only when a --set names the target definition.
void UnattendedAnswers::EditPath(Context& context, const PathQuestion& question,
                                 std::string* text) {
  if (context.console) context.console->Snapshot();
  const script::Definition* target = question.argument->target;
  auto it = values_.find(Folded(target->name));
  if (it == values_.end()) return;  // The value shown is accepted.
  std::string typed;
  // `typed` can be used below without a further test because Unsettled does not come back.
  if (!EditorTakes(it->second, question.maximum, &typed))
    Unsettled(context, ScreenName(question.argument->prompt),
              "--set " + target->name + "=" + it->second +
                  ": the path editor takes at most " +
                  std::to_string(question.maximum) +
                  " letters, digits and . : \\ _");
  *text = typed;
}

void UnattendedAnswers::Drive(Context& context,
                              const script::GetDriveArgument* argument,
                              std::string* drive) {
  // Without a --set for the target, *drive keeps the value it came with.
  auto it = values_.find(Folded(argument->target->name));
  if (it == values_.end()) return;
  const std::string& value = it->second;
  char letter = value.empty() ? 0 : host::text::AsciiUpper(value[0]);
  // "d" and "d:" both give "D:". An empty value yields the letter 0 and is refused, as are "1:",
  // "DX" and "D:\".
  if (letter < 'A' || letter > 'Z' || (value.size() > 1 && value[1] != ':') ||
      value.size() > 2)
    Unsettled(context, "(GETDRIVE " + argument->target->name + ")",
              "--set " + argument->target->name + "=" + value +
                  ": a drive is a letter and a colon");
  *drive = std::string(1, letter) + ":";
}

void UnattendedAnswers::WrongDisk(Context& context,
                                  const script::SourceDisk* disk, int attempt) {
  // Returning leaves the caller to go on with another attempt. With start_media at 3, attempts
  // below 3 return and attempt 3 ends the run.
  if (attempt < options_.start_media) return;
  std::string label =
      disk->label.empty() ? "without a label" : "labelled " + disk->label;
  Unsettled(context, ScreenName(disk->prompt_screen),
            "disk " + disk->name + ": no medium of drive " +
                context.state.start_drive + " is the disk " + label +
                " (each was tried)");
}

// Always ends the run, as there is no other path to offer here; the message names the --set that
// would supply one.
void UnattendedAnswers::DirectoryNotFound(Context& context,
                                          const script::DirArgument* argument,
                                          const std::string& path) {
  Unsettled(context, ScreenName(argument->prompt),
            "FINDDIR " + argument->target->name + ": " + path +
                " does not exist (--set " + argument->target->name +
                "=DIR names another)");
}

// Never returns: EndInstaller exits, and a hook put in its place must not return either. Callers
// rely on this and go on as if the value they refused could not get past the call. The message is
// given out before the console is finished.
void UnattendedAnswers::Unsettled(Context& context, const std::string& screen,
                                  const std::string& text) {
  std::string message = "unattended: screen " + screen + ": " + text;
  if (options_.report)
    options_.report(message);
  else
    fprintf(stderr, "ctlinstall: %s\n", message.c_str());
  EndInstaller(context, kUnsettled);
}

}  // namespace install
