// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes made from a MessageTemplate.
#pragma once

#include "progent/resources.h"

class QWidget;

namespace progent {

/// Shows the message modally over owner and waits for the answer: kDidOk
/// or kDidCancel (a box with only OK answers kDidOk however it is closed).
int ShowMessage(QWidget* owner, const MessageTemplate& message);

}  // namespace progent
