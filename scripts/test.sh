#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds into the given directory (default: build) and runs every test.
# Usage: scripts/test.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
jobs=$(nproc)
cmake -S . -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"$jobs"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Each test has a home of its own (tests/own_home.sh); the tests run under
# one more, which stays empty unless a test escaped its own.
guard=$(mktemp -d)
trap 'rm -rf "$guard"' EXIT
status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME \
  -u XDG_RUNTIME_DIR HOME="$guard" \
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 || status=$?
if [ -n "$(ls -A "$guard")" ]; then
  echo "test.sh: a test wrote into HOME, not into its own:" >&2
  (cd "$guard" && find . -mindepth 1 | head -n 20) >&2
  status=1
fi
exit "$status"
