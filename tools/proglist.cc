// SPDX-License-Identifier: GPL-3.0-or-later
// proglist: prints the desktop program list, group by group.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "host/profile/program_list.h"
#include "host/profile/store_path.h"
#include "tools/command_line.h"
#include "version.h"

namespace {

namespace hp = host::profile;

// Prints every group with its entries; false (message on stderr) when the store
// fails.
bool PrintList(hp::ProgramList& list) {
  std::string err;
  std::vector<hp::Titled> groups;
  if (!list.Groups(&groups, &err)) {
    std::fprintf(stderr, "proglist: %s\n", err.c_str());
    return false;
  }
  // Only a count of 1 drops the s: 0 groups, 1 group, 2 groups.
  std::printf("Program list %s: %zu group%s\n", list.path().c_str(),
              groups.size(), groups.size() == 1 ? "" : "s");
  for (const hp::Titled& g : groups) {
    std::vector<hp::ProgramEntry> entries;
    hp::Status status = list.Entries(g.handle, &entries, &err);
    // Groups and entries come from separate calls, so a group can disappear in between. That case
    // gets its own message; other failures print what is in err after the call.
    if (status == hp::Status::kNotFound)
      err = list.path() + ": the group \"" + g.title +
            "\" went away while it was being listed";
    if (status != hp::Status::kOk) {
      std::fprintf(stderr, "proglist: %s\n", err.c_str());
      return false;
    }
    // Printed only after the entries were read, so a failing group leaves no heading; the groups
    // before it have already been printed.
    std::printf("\n%s\n", g.title.c_str());
    if (entries.empty()) std::printf("  (no entries)\n");
    for (const hp::ProgramEntry& e : entries) {
      const hp::Program& p = e.program;
      std::printf("  %s\n", p.title.c_str());
      std::printf("    executable:        %s\n", p.executable.c_str());
      std::printf("    parameters:        %s\n", p.parameters.c_str());
      std::printf("    startup directory: %s\n", p.startup_directory.c_str());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Prints the desktop program list: its groups, then each group's entries\n"
      "with title, executable, parameters and startup directory."};
  std::string profile;
  app.set_version_flag("--version", "proglist " CTL_VERSION,
                       "Print the version and exit");
  app.add_option(
         "--profile", profile,
         "Program-list store (default $XDG_CONFIG_HOME/ctlinstall/profile.db)")
      ->type_name("FILE");
  // A status of 0 or more ends the program with that exit code; a negative one lets it go on.
  if (int status = tools::ParseCommandLine(app, argc, argv, "proglist");
      status >= 0)
    return status;

  // Reading makes nothing: a store that is not there yet has no entries.
  std::string path = hp::StorePath(profile);
  // Checked before the open, so that a store that does not exist is reported as such with exit
  // code 0. An empty path skips this and leaves the outcome to OpenOrDefault.
  if (!path.empty() && !hp::StoreExists(path)) {
    std::printf("Program list %s: not made yet (nothing was added)\n",
                path.c_str());
    return 0;
  }
  std::string err;
  auto list = hp::ProgramList::OpenOrDefault(profile, &err);
  if (!list) {
    std::fprintf(stderr, "proglist: %s\n", err.c_str());
    return 1;
  }
  // A failure part way through also exits with 1, though some groups may have been printed.
  return PrintList(*list) ? 0 : 1;
}
