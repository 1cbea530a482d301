# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for the programs of ctlinstall, taken from each program's
# --help: the options it lists; after an option, what the option's
# placeholder names (file names for FILE, directories for DIR, a drive
# mapping for L:=SOURCE, nothing for a value of its own such as DOSPATH);
# file names elsewhere.

# The placeholder of option $2 in the --help of program $1 ("" for a flag).
_ctl_value_kind() {
  [[ $2 == -* ]] || return
  "$1" --help 2>/dev/null | awk -v opt="$2" '
    /^ +-/ {
      line = $0
      sub(/^ +/, "", line)
      names = line
      sub(/ .*/, "", names)
      rest = substr(line, length(names) + 1)
      n = split(names, name, ",")
      for (i = 1; i <= n; i++) {
        if (name[i] != opt) continue
        # A value follows the names after one blank, the description after
        # several.
        if (rest !~ /^ [^ ]/) exit
        value = substr(rest, 2)
        sub(/ .*/, "", value)
        if (value !~ /^[A-Z]/ || value ~ /:$/) exit
        sub(/=[^A-Z].*$/, "", value)
        print value
        exit
      }
    }'
}

# Completes $cur as L:=SOURCE[,SOURCE...]: the drive letters, then the last
# source as a file or directory name. Bash itself takes the word to start
# after the "=", so the reply holds the sources before the last one, not
# the letter.
_ctl_drive_value() {
  if [[ $cur == [A-Za-z]:=* ]]; then
    local sources=${cur#*=}
    local head=${sources%"${sources##*,}"}
    cur=${sources##*,}
    _filedir
    COMPREPLY=("${COMPREPLY[@]/#/$head}")
  else
    COMPREPLY=($(compgen -W 'A:= B:= C:= D:=' -- "$cur"))
  fi
  compopt -o nospace
}

_ctl_complete() {
  local cur prev words cword
  _init_completion -n := || return
  case $(_ctl_value_kind "$1" "$prev") in
    "") ;;
    DIR)
      _filedir -d
      return
      ;;
    L:=SOURCE)
      _ctl_drive_value
      return
      ;;
    FILE | MANIFEST | IMAGE)
      _filedir
      return
      ;;
    *)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
  else
    _filedir
  fi
}
