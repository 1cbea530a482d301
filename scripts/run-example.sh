#!/usr/bin/env bash
# Builds ctlinstall and installs the sample product in this terminal.
# The sample's C: drive is build/example-c (kept between runs; delete it to
# start afresh), its program list build/example-c/profile.db.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
c=build/example-c
mkdir -p "$c/WINDOWS"
[ -f "$c/WINDOWS/WIN.INI" ] || printf '[windows]\r\nload=\r\n\r\n[fonts]\r\n\r\n[devices]\r\n' > "$c/WINDOWS/WIN.INI"
exec build/bin/install \
  --drive "A:=$(cat build/examples/drive_a.txt)" \
  --drive "C:=$c" \
  --profile "$c/profile.db" \
  --env 'PATH=C:\DOS;C:\' \
  "$@" 'C:\WINDOWS'
