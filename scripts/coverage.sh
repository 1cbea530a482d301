#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Line and branch coverage of the whole test suite, per folder: builds the
# tree with gcc's --coverage into a build directory of its own (default
# build-coverage), runs every test there, and prints a table of the lines and
# branches the tests reach in each folder of the programs' own code (tests,
# fuzz targets and benchmarks left out). The per-file report is written to
# BUILD/coverage/index.html. Not run in CI: the build and the run take a few
# minutes. Needs gcovr (apt-get install gcovr).
# Usage: scripts/coverage.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-coverage}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCTL_PROGENT=ON \
  -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic -O0" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
  -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j"$jobs"
find "$build" -name '*.gcda' -delete
# A failing test still leaves the figures of all that ran; the script says
# so and ends with status 1 after the report.
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -j"$jobs" --output-on-failure >"$build/coverage-tests.log" ||
  { status=1; grep -A3 'tests FAILED' "$build/coverage-tests.log" >&2 || true; }

filters=(--root . --object-directory "$build"
  --exclude '.*_test\.cc$' --exclude 'tests/' --exclude 'fuzz/' --exclude 'bench/'
  --exclude 'install/testing/' --exclude '.*_test_util\.(cc|h)$' --exclude "$build/"
  --exclude-unreachable-branches --exclude-throw-branches --gcov-ignore-parse-errors)
mkdir -p "$build/coverage"
gcovr "${filters[@]}" --html-details "$build/coverage/index.html" >/dev/null
# gcovr's text report has one line per file: name, total, covered, percent.
gcovr "${filters[@]}" --txt "$build/coverage/lines.txt" >/dev/null
gcovr "${filters[@]}" --branches --txt "$build/coverage/branches.txt" >/dev/null

# Sums the per-file counts of a text report by folder.
by_folder() {
  awk '$2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $1 ~ /\// {
    folder = $1; sub(/\/[^\/]*$/, "", folder)
    total[folder] += $2; hit[folder] += $3; all += $2; allhit += $3
  }
  END {
    for (f in total) printf "%s %d %d\n", f, hit[f], total[f]
    printf "TOTAL %d %d\n", allhit, all
  }' "$1" | sort
}
join <(by_folder "$build/coverage/lines.txt") <(by_folder "$build/coverage/branches.txt") |
  awk 'function row(name, lh, lt, bh, bt) {
      printf "%-20s %6d/%-6d %4.0f%% %6d/%-6d %4.0f%%\n", name, lh, lt,
        lt ? 100 * lh / lt : 100, bh, bt, bt ? 100 * bh / bt : 100
    }
    BEGIN { printf "%-20s %18s %18s\n", "folder", "lines", "branches" }
    $1 == "TOTAL" { total = $0; next }
    { row($1, $2, $3, $4, $5) }
    END { split(total, t, " "); row("all", t[2], t[3], t[4], t[5]) }'
echo "per file: $build/coverage/index.html"
[ $status -eq 0 ] || echo "coverage: some tests failed (see $build/coverage-tests.log)" >&2
exit $status
