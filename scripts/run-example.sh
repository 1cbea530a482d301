#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds ctlinstall and installs the sample product in this terminal, then
# says where the installed files went. The sample's C: drive is
# build/example-c (kept between runs; delete it to start afresh), its
# program list build/example-c/profile.db.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Building (log in build/build.log) ..."
mkdir -p build
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build -j"$(nproc)"; } >build/build.log 2>&1; then
  tail -n 40 build/build.log
  exit 1
fi
c=build/example-c
mkdir -p "$c/WINDOWS"
[ -f "$c/WINDOWS/WIN.INI" ] || printf '[windows]\r\nload=\r\n\r\n[fonts]\r\n\r\n[devices]\r\n' > "$c/WINDOWS/WIN.INI"
status=0
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
build/bin/ctlinstall \
  --drive "A:=$(cat build/examples/drive_a.txt)" \
  --drive "C:=$c" \
  --profile "$c/profile.db" \
  --env 'PATH=C:\DOS;C:\' \
  "$@" 'C:\WINDOWS' || status=$?
# A run that ended before it wrote anything (a terminal it cannot use, a
# usage error) leaves nothing on C: newer than the marker.
if [ "$status" -ne 0 ] && [ -z "$(find "$c" -newer "$marker" -print -quit)" ]; then
  echo "Nothing was installed (ctlinstall ended with exit code $status)."
  exit $status
fi
echo "The sample's drive C: is $c (C:\SAMPLE is $c/SAMPLE);"
echo "its program list: build/bin/proglist --profile $c/profile.db"
exit $status
