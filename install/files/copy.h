// Disk sets and COPY: disk prompts, the label check and the tree walk.
#pragma once

#include <string>

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::files {

/// COPY: 0 when every disk was handled, 1 when a disk prompt was answered
/// with QUIT.
int RunCopy(Context& context, const script::CopyArgument* argument,
            const std::string& destination);

}  // namespace install::files
