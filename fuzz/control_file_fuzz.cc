// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a control file on drive A: in memory, read and
// then run headless over the model with the keys text that follows the first
// NUL of the input (or a fixed answer set). The reader takes every text, and
// the checks of ctlcheck every model it makes; the run ends only as the
// installer ends, with one of its exit codes; and it is repeatable: a second
// run on fresh drives ends with the same code, the same screen and the same
// files on C:. Programs are never started: SPAWN and ADDMENU commands are
// taken out of the model before it runs.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/memory_drive.h"
#include "host/clock/clock.h"
#include "host/console/console_fake.h"
#include "host/console/headless_console.h"
#include "install/runtime/context.h"
#include "install/runtime/end.h"
#include "install/runtime/main_flow.h"
#include "install/script/reader.h"
#include "install/walk/check.h"

namespace {

namespace sc = install::script;
namespace hc = host::console;

struct Ended {
  int code;
};

[[noreturn]] void Broken(const char* what) {
  fprintf(stderr, "control_file_fuzz: %s\n", what);
  abort();
}

// Unlinks the commands that would start programs or reach the program list.
void DropOutsideCommands(sc::Package* package) {
  for (; package; package = package->next) {
    sc::Command** link = &package->commands;
    while (*link) {
      if ((*link)->code == sc::kSpawn || (*link)->code == sc::kAddMenu)
        *link = (*link)->next;
      else
        link = &(*link)->next;
    }
  }
}

struct Outcome {
  int code = -1;
  std::string screen;
  std::vector<std::string> tree;
  std::vector<std::string> contents;
};

Outcome RunOnce(std::string_view control, const std::vector<hc::Key>& keys) {
  fuzz::MemoryDrives drives("AC");
  drives.medium(0).Put("INSTALL.CTL", std::string(control));
  host::drives::MemoryMedium& c = drives.medium(1);
  c.Put("WINDOWS/WIN.INI", "[windows]\r\nload=\r\n\r\n[fonts]\r\n");
  c.Put("CONFIG.SYS", "FILES=10\r\nBUFFERS=5\r\n");
  c.Put("AUTOEXEC.BAT", "@ECHO OFF\r\n\x1a");

  hc::FakeConsole console;
  for (const hc::Key& k : keys) console.Push(k);
  host::clock::FakeClock clock;
  auto context = std::make_unique<install::Context>();
  context->console = &console;
  context->clock = &clock;
  context->drives = &drives.table();
  context->environment["PATH"] = "C:\\DOS";

  Outcome out;
  try {
    if (!install::LoadControlFile(*context, "A:\\INSTALL.EXE"))
      Broken("the control file was not read");
    sc::Script& script = context->state.script;
    DropOutsideCommands(script.packages);
    DropOutsideCommands(script.pre);
    DropOutsideCommands(script.post);
    const std::string windir = "C:\\WINDOWS";
    out.code = install::RunInstaller(*context, &windir);
  } catch (const Ended& e) {
    out.code = e.code;
  }
  if (out.code != 0 && out.code != 1 && out.code != 2 && out.code != 10)
    Broken("the installer ended with an unknown exit code");
  for (int row = 0; row < hc::kRows; ++row)
    out.screen += console.screen().RowText(row) + "\n";
  fuzz::Tree(c, "", &out.tree);
  for (const std::string& path : out.tree) {
    std::string bytes;
    if (path.back() != '/' && c.Get(path, &bytes))
      out.contents.push_back(bytes);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  install::SetEndHook([](int code) { throw Ended{code}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view control = input.substr(0, nul);
  std::vector<hc::Key> keys;
  std::string err;
  if (nul == std::string_view::npos ||
      !hc::ParseKeys(input.substr(nul + 1), "keys", &keys, &err)) {
    keys.clear();
    // Enter at every prompt, F1 to leave each menu, then the first item.
    for (int i = 0; i < 12; ++i) {
      keys.push_back({0x0D, 0x1C});
      keys.push_back({0x00, 0x3B});
    }
  }
  if (keys.size() > 200) keys.resize(200);

  // The checks of ctlcheck take every model the reader makes.
  {
    fuzz::MemoryDrives a("A");
    a.medium().Put("INSTALL.CTL", std::string(control));
    sc::Script script;
    install::walk::ReadLog log;
    if (sc::ReadControlFile(a.table(), "A:\\INSTALL.CTL", &script, &log) != 1)
      Broken("the control file was not read");
    install::walk::CheckControlFile(script, log);
  }

  Outcome first = RunOnce(control, keys);
  // The repeat doubles the cost of an input, so one input in four (picked by
  // its bytes, so that a find reproduces) is run again.
  uint32_t pick = 2166136261u;
  for (uint8_t b : std::string_view(input)) pick = (pick ^ b) * 16777619u;
  if (pick % 4 != 0) return 0;
  Outcome second = RunOnce(control, keys);
  if (first.code != second.code || first.screen != second.screen ||
      first.tree != second.tree || first.contents != second.contents)
    Broken("two runs of the same control file and keys differ");
  return 0;
}
