# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for progent: -g, -p and -e (their values follow the
# letter without a blank), the long options its --help lists, and file names
# after --profile.
_progent() {
  local cur prev words cword
  _init_completion || return
  if [[ $prev == --profile ]]; then
    _filedir
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-g -p -e $(_parse_help "$1" | grep -- "^--")' -- "$cur"))
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == -[gpe] ]] && compopt -o nospace
  fi
}
complete -F _progent progent
