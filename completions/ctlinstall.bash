# bash completion for ctlinstall: the long options its --help lists, file
# names for the options that take a file, and directories and disk images
# after --drive L:=.
_ctlinstall() {
  local cur prev words cword
  _init_completion -n := || return
  case $prev in
    --keys | --screens | --profile | --log | --record-keys | --uninstall)
      _filedir
      return
      ;;
    --drive)
      if [[ $cur == [A-Za-z]:=* ]]; then
        # Complete the last source of L:=SOURCE[,SOURCE...]. Bash itself
        # takes the word to start after the "=", so the reply holds the
        # sources before the last one, not the letter.
        local sources=${cur#*=}
        local head=${sources%"${sources##*,}"}
        cur=${sources##*,}
        _filedir
        COMPREPLY=("${COMPREPLY[@]/#/$head}")
        compopt -o nospace
      else
        COMPREPLY=($(compgen -W 'A:= B:= C:= D:=' -- "$cur"))
        compopt -o nospace
      fi
      return
      ;;
    --start | --env | --os-version)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
  fi
}
complete -F _ctlinstall ctlinstall
