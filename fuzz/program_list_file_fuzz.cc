// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes as a program-list store file on disk, opened
// by path as the programs open it (the system's file locking, journal and
// writes included); see program_list_checks.h for what must hold. Each input
// is written to one scratch file, its journal removed first.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fuzz/program_list_checks.h"

namespace plf = program_list_fuzz;

namespace {

std::string g_dir;   // the scratch directory, made once
std::string g_path;  // the store file in it

void RemoveScratch() {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    unlink((g_path + suffix).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plf::Setup();
  const char* tmp = getenv("TMPDIR");
  g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/storefuzz.XXXXXX";
  if (!mkdtemp(g_dir.data())) abort();
  g_path = g_dir + "/profile.db";
  atexit([] {
    RemoveScratch();
    rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RemoveScratch();
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
    plf::Broken("cannot write the scratch store", g_path);
  {
    std::string err;
    auto list = host::profile::ProgramList::Open(g_path, &err);
    plf::Check(list.get(), g_path, err);
  }
  plf::arena::Reset();
  return 0;
}
