// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes as a program-list store file, opened in
// memory; see program_list_checks.h for what must hold.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/program_list_checks.h"

namespace plf = program_list_fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plf::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::string err;
    auto list = host::profile::ProgramList::OpenImage(
        std::string(reinterpret_cast<const char*>(data), size), "fuzz.db",
        &err);
    plf::Check(list.get(), "fuzz.db", err);
  }
  plf::arena::Reset();
  return 0;
}
