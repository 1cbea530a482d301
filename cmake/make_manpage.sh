#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a manual page from its scdoc source, then mends what scdoc leaves:
# hyphenation is switched off, so that names such as install.ctl and
# C:\CONFIG.SYS stay whole, and a placeholder written straight after an
# option letter (*-g*_GROUP_, the value given without a blank) is
# underlined, where scdoc starts underlining only at the start of a word.
# Usage: make_manpage.sh SOURCE.scd PAGE
set -eu
scdoc <"$1" >"$2.tmp"
sed -e '/^\.TH /a .nh' \
  -e 's/\\fR_\([A-Za-z][A-Za-z0-9]*\)_/\\fR\\fI\1\\fR/g' "$2.tmp" >"$2"
rm -f "$2.tmp"
