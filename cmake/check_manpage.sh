#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders a manual page with every warning of the formatter switched on;
# fails when the formatter says anything at all.
# Usage: check_manpage.sh PAGE
set -eu
out=$(LC_ALL=C.UTF-8 groff -ww -z -t -man -Tutf8 "$1" 2>&1) || {
  printf '%s\n' "$out"
  exit 1
}
if [ -n "$out" ]; then
  printf '%s: formatter warnings:\n%s\n' "$1" "$out"
  exit 1
fi
