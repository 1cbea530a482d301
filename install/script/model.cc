// SPDX-License-Identifier: GPL-3.0-or-later
// Lookups by name over the script model and the run-time change of values.
#include "install/script/model.h"

namespace install::script {
namespace {}  // namespace

// Finds script records by name and changes definition values at run time. The lookups share
// FindNamed's walk along next, so the first named match wins over later duplicates and a missing
// name gives null.
Definition* FindDefinition(const Script& script, const std::string& name) {
  return FindNamed(script.definitions, name);
}

void SetDefinition(Definition* definition, const std::string& text) {
  definition->value = text;
  definition->assigned = 1;
}

Screen* FindScreen(const Script& script, const std::string& name) {
  // FindNamed would match a named screen whose name is empty, so the empty name is turned away
  // first.
  if (name.empty()) return nullptr;
  return FindNamed(script.screens, name);
}

KeyBinding* FindKey(const Script& script, const std::string& name) {
  return FindNamed(script.keys, name);
}

Package* FindPackage(const Script& script, const std::string& name) {
  return FindNamed(script.packages, name);
}

SourceDisk* FindSourceDisk(SourceDisk* first, const std::string& name) {
  return FindNamed(first, name);
}

}  // namespace install::script
