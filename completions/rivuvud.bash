# bash completion for rivuvud: module files (the player has no options).

_rivuvud() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(shopt -s extglob; compgen -f -X '!*.@(nuv|NUV)' -- "$cur"; compgen -d -- "$cur"))
}
complete -F _rivuvud rivuvud
