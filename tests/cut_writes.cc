// SPDX-License-Identifier: GPL-3.0-or-later
// A library for the tests to preload into a program: it counts the writes
// (pwrite) to one file, the disk image named by CUT_WRITES_IMAGE, and kills
// the process with SIGKILL in place of the write after the first
// CUT_WRITES_AFTER of them, as a power cut or a kill at that moment would.
// Without CUT_WRITES_AFTER it only counts, and at the end of the process
// writes the count to the file named by CUT_WRITES_COUNT.
// With CUT_BYTES_FILE and CUT_BYTES_AFTER it also counts the bytes written
// to the file of that host path (write, copy_file_range, sendfile), and
// kills the process in place of the write that would take them past
// CUT_BYTES_AFTER: a run killed in the middle of writing one large file.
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

long long bytes = 0;

bool IsFile(int fd, const char* variable) {
  const char* path = getenv(variable);
  if (!path) return false;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  return strcmp(target, path) == 0;
}

bool IsTheImage(int fd) { return IsFile(fd, "CUT_WRITES_IMAGE"); }

// Before up to n more bytes go to fd: true when they are counted (then
// Counted is told how many went).
bool CountBytes(int fd, size_t n) {
  const char* after = getenv("CUT_BYTES_AFTER");
  if (!after || !IsFile(fd, "CUT_BYTES_FILE")) return false;
  if (bytes + static_cast<long long>(n) > atoll(after)) raise(SIGKILL);
  return true;
}

ssize_t Counted(bool counted, ssize_t moved) {
  if (counted && moved > 0) bytes += moved;
  return moved;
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

extern "C" ssize_t write(int fd, const void* buffer, size_t n) {
  using Call = ssize_t (*)(int, const void*, size_t);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "write"));
  const bool counted = CountBytes(fd, n);
  return Counted(counted, real(fd, buffer, n));
}

extern "C" ssize_t copy_file_range(int in, off64_t* in_at, int out,
                                   off64_t* out_at, size_t n,
                                   unsigned int flags) {
  using Call = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int);
  static Call real =
      reinterpret_cast<Call>(dlsym(RTLD_NEXT, "copy_file_range"));
  const bool counted = CountBytes(out, n);
  return Counted(counted, real(in, in_at, out, out_at, n, flags));
}

extern "C" ssize_t sendfile64(int out, int in, off64_t* at, size_t n) {
  using Call = ssize_t (*)(int, int, off64_t*, size_t);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "sendfile64"));
  const bool counted = CountBytes(out, n);
  return Counted(counted, real(out, in, at, n));
}

extern "C" ssize_t sendfile(int out, int in, off_t* at, size_t n) {
  return sendfile64(out, in, reinterpret_cast<off64_t*>(at), n);
}
