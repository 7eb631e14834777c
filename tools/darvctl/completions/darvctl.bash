# bash completion for darvctl: the candidates come from darvctl itself
# (`darvctl __complete WORD...`): subcommands, options, settings keys and the
# inventory's device names and @groups.
_darvctl() {
  local cur=${COMP_WORDS[COMP_CWORD]} out
  out=$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) || return 0
  if [[ $out == __files__* ]]; then
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
  fi
  local IFS=$'\n'
  COMPREPLY=($(compgen -W "$out" -- "$cur"))
}
complete -o default -F _darvctl darvctl
