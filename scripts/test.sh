#!/usr/bin/env bash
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
ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300
