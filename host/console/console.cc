// SPDX-License-Identifier: GPL-3.0-or-later
// What every console backend shares: the timed pause and the screen as text.
#include "host/console/console.h"

#include <climits>
#include <cstdint>

namespace host::console {

void Console::Pause(int seconds, host::clock::Clock& clock) {
  if (seconds <= 0) return;
  // The one place a pause shows the screen: callers draw, then pause.
  Present();
  NotePause(seconds);
  int64_t target = static_cast<int64_t>(clock.Seconds()) + seconds;
  clock.WaitUntil(
      static_cast<int32_t>(target > INT32_MAX ? INT32_MAX : target));
}

std::string ScreenText(const ScreenBuffer& screen) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    std::string text = screen.RowText(row);
    if (text.empty()) continue;
    out += text;
    out += '\n';
  }
  return out;
}

}  // namespace host::console
