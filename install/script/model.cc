// Lookups by name over the script model and the run-time change of values.
#include "install/script/model.h"

namespace install::script {
namespace {

template <typename T>
T* FindNamed(T* first, const std::string& name) {
  for (T* node = first; node; node = node->next)
    if (node->named && NamesEqual(node->name, name)) return node;
  return nullptr;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

bool NamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

Definition* FindDefinition(const Script& script, const std::string& name) {
  return FindNamed(script.definitions, name);
}

void SetDefinition(Definition* definition, const std::string& text) {
  definition->value = text;
  definition->assigned = 1;
}

Screen* FindScreen(const Script& script, const std::string& name) {
  if (name.empty()) return nullptr;
  return FindNamed(script.screens, name);
}

KeyBinding* FindKey(const Script& script, const std::string& name) {
  return FindNamed(script.keys, name);
}

Package* FindPackage(const Script& script, const std::string& name) {
  return FindNamed(script.packages, name);
}

DiskSet* FindDiskSet(DiskSet* first, const std::string& name) {
  return FindNamed(first, name);
}

SourceDisk* FindSourceDisk(SourceDisk* first, const std::string& name) {
  return FindNamed(first, name);
}

}  // namespace install::script
