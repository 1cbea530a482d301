// SPDX-License-Identifier: GPL-3.0-or-later
// A library for the tests to preload into a program: it counts the writes
// (pwrite) to one file, the disk image named by CUT_WRITES_IMAGE, and kills
// the process with SIGKILL in place of the write after the first
// CUT_WRITES_AFTER of them, as a power cut or a kill at that moment would.
// Without CUT_WRITES_AFTER it only counts, and at the end of the process
// writes the count to the file named by CUT_WRITES_COUNT.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long writes = 0;

bool IsTheImage(int fd) {
  const char* image = getenv("CUT_WRITES_IMAGE");
  if (!image) return false;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  return strcmp(target, image) == 0;
}

__attribute__((destructor)) void WriteCount() {
  const char* path = getenv("CUT_WRITES_COUNT");
  if (!path || writes == 0) return;
  if (FILE* out = fopen(path, "w")) {
    fprintf(out, "%ld\n", writes);
    fclose(out);
  }
}

}  // namespace

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t n,
                            off_t offset) {
  using Call = ssize_t (*)(int, const void*, size_t, off_t);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "pwrite64"));
  if (IsTheImage(fd)) {
    const char* after = getenv("CUT_WRITES_AFTER");
    if (after && writes >= atol(after)) raise(SIGKILL);
    ++writes;
  }
  return real(fd, buffer, n, offset);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  return pwrite64(fd, buffer, n, offset);
}
