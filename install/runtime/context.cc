// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's own environment.
#include "install/runtime/context.h"

namespace install {

bool GetEnvironment(const Context& context, const std::string& name,
                    std::string* value) {
  auto it = context.environment.find(name);
  // An unset name leaves *value as it was; a variable set to an empty string still returns true.
  if (it == context.environment.end()) return false;
  *value = it->second;
  return true;
}

}  // namespace install
