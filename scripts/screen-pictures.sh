#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws pictures of the installer's text screens: installs the sample
# product headless (--keys, --screens) and turns chosen screens of the
# transcript into SVG pictures, 80 columns by 25 rows in a monospace font,
# the cursor drawn where the transcript says it is.
# Usage: scripts/screen-pictures.sh BIN_DIR EXAMPLES_DIR OUT_DIR
#   e.g. scripts/screen-pictures.sh build/bin build/examples docs/screenshots
set -euo pipefail
bin=$(realpath "$1")
examples=$(realpath "$2")
mkdir -p "$3"
out=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A whole installation of the sample, every package and every choice.
mkdir -p "$work/c/WINDOWS" "$work/home"
printf '[windows]\r\nload=\r\n\r\n[fonts]\r\n' >"$work/c/WINDOWS/WIN.INI"
cp "$(dirname "$0")/../examples/sample/every-package.keys" "$work/keys"
status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  HOME="$work/home" XDG_STATE_HOME="$work/home/state" \
  "$bin/ctlinstall" --drive "A:=$examples/disk1.img,$examples/disk2.img,$examples/disk3@SAMPLE3" \
  --drive C:=c --profile profile.db --keys keys --screens screens --no-pause \
  'C:\WINDOWS' >out 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  echo "screen-pictures: the sample ended with $status:" >&2
  cat "$work/out" >&2
  exit 1
fi

# picture name|text of its screen (the first screen that holds it)
pictures=(
  "screen_welcome|Welcome to Sample Office Setup"
  "screen_main_menu|choose what to install"
  "screen_directory|Where should Sample Office be installed?"
  "screen_disk|Insert the disk labelled"
)
for row in "${pictures[@]}"; do
  name=${row%%|*}
  text=${row#*|}
  LC_ALL=C awk -v want="$text" -v title="$name" '
    function flush() {
      if (done || index(block, want) == 0) return
      done = 1
      cw = 10.2; lh = 20; pad = 12
      w = 80 * cw + 2 * pad; h = 25 * lh + 2 * pad
      printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", w, h, w, h
      printf "<title>%s</title>\n", title
      printf "<rect width=\"100%%\" height=\"100%%\" fill=\"#000000\"/>\n"
      printf "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"3\" fill=\"#c0c0c0\"/>\n", pad + col * cw, pad + (row + 1) * lh - 3, cw
      printf "<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"17\" fill=\"#c0c0c0\" xml:space=\"preserve\">\n"
      for (i = 1; i <= n; i++) {
        s = line[i]
        if (s == "") continue
        # Each character at its own column, whatever the widths of the
        # font: a character is a byte that is no UTF-8 continuation byte,
        # with the continuation bytes after it; leading blanks are left out.
        xs = ""; text = ""; column = -1; bytes = length(s)
        for (b = 1; b <= bytes; b++) {
          c = substr(s, b, 1)
          if (c !~ /[\200-\277]/) {
            column++
            if (c == " " && text == "") continue
            xs = xs (xs == "" ? "" : " ") sprintf("%.1f", pad + column * cw)
          }
          if (c == "&") c = "\\&amp;"
          else if (c == "<") c = "\\&lt;"
          else if (c == ">") c = "\\&gt;"
          text = text c
        }
        if (text == "") continue
        printf "<text x=\"%s\" y=\"%.1f\">%s</text>\n", xs, pad + i * lh - 5, text
      }
      printf "</g>\n</svg>\n"
    }
    /^=== screen [0-9]+ cursor [0-9]+,[0-9]+ ===$/ {
      flush()
      split($5, at, ","); row = at[1]; col = at[2]
      n = 0; block = ""; inside = 1; next
    }
    inside && n < 25 { line[++n] = $0; block = block "\n" $0; next }
    { inside = 0 }
    END { flush(); if (!done) exit 1 }
  ' "$work/screens" >"$out/$name.svg" || {
    echo "screen-pictures: no screen holds '$text'" >&2
    exit 1
  }
  # The picture shows the text it was chosen by.
  sed 's/<[^>]*>//g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' "$out/$name.svg" | grep -qF "$text" || {
    echo "screen-pictures: $out/$name.svg does not show '$text'" >&2
    exit 1
  }
done
echo "screen-pictures: ${#pictures[@]} pictures in $out"
