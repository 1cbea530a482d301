// SPDX-License-Identifier: GPL-3.0-or-later
// Parser of SLEEP: its number of seconds is kept in the Command itself.
#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {

void ParseSleep(const ParseContext&, std::string_view text, Command* command) {
  std::string_view seconds;
  NextField(text, 0, &seconds);
  command->number = ParseNumber(seconds);
}

}  // namespace install::script
