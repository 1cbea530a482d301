#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The host-boundary check: it passes on the tree, and on small trees of one
# file each it fails exactly where a file outside host/ reaches the system.
# Usage: check_boundary_test.sh SOURCE_DIR
set -euo pipefail
script="$1/scripts/check-boundary.sh"
status=0
"$script" "$1" || { echo "FAIL: the tree itself does not pass"; status=1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# expect (pass|fail), file, one line of code
cases=(
  "fail|install/files/a.cc|#include <unistd.h>"
  "fail|install/files/a.cc|#include <sys/stat.h>"
  "fail|tools/a.cc|#include <time.h>"
  "fail|install/a.cc|#include <filesystem>"
  "fail|install/a.cc|auto p = std::filesystem::absolute(x);"
  "fail|install/record/a.cc|  localtime_r(&t, &tm);"
  "fail|tools/a.cc|  clock_gettime(CLOCK_MONOTONIC, &now);"
  "fail|progent/a.cc|  const char* v = std::getenv(\"HOME\");"
  "fail|install/a.cc|  if (!::write(fd, p, n)) return;"
  "fail|install/a.cc|  return system(command);"
  "fail|install/a.cc|  exit(1);"
  "fail|install/record/a.cc|#include <cerrno>"
  "fail|install/a.cc|  std::strftime(out, n, \"%Y\", &tm);"
  "pass|host/system/a.cc|#include <unistd.h>"
  "pass|install/files/a_test.cc|#include <unistd.h>"
  "pass|install/testing/a.h|#include <filesystem>"
  "pass|tests/a.cc|  getenv(\"X\");"
  "pass|fuzz/a.cc|  open(path, 0);"
  "pass|install/a.cc|  file->Write(p, n); reader.read(p); out->close();"
  "pass|install/a.cc|  host::system::Exit(1);"
  "pass|install/a.cc|  host::clock::SystemClock clock(no_pause);"
  "pass|install/a.cc|  // a comment may say open(path) or exit(1)"
  "pass|install/a.cc|  puts(\"time(nullptr) in a string\");"
  "pass|tools/a.cc|  auto write = [&](int v) {}; write(1);"
)
for c in "${cases[@]}"; do
  IFS='|' read -r expect file line <<<"$c"
  tree="$scratch/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  git -C "$tree" init -q && git -C "$tree" add -A
  if "$script" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL: $file: '$line': expected $expect, got $got"
    status=1
  fi
done
exit $status
