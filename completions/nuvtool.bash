# bash completion for nuvtool: its subcommands, each one's options, the
# values some options take, and file names by extension.

_nuvtool() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local sub="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) sub=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ -z $sub ]]; then
    COMPREPLY=($(compgen -W "export info length opl-script play render trace -h --help --version" -- "$cur"))
    return
  fi

  local options="-h --help" files="@(nuv|NUV)"
  case $sub in
    info | length) options+=" --json" ;;
    render) options+=" -o --output --out-dir --format --rate --loops --seconds --fade --mute --solo --stems --no-tags -f --force --jobs" ;;
    export) options+=" -o --output --format --loops --seconds -f --force" ;;
    trace) options+=" --ticks --clocks" ;;
    opl-script) options+=" -o --output -f --force" files="" ;;
    play) options+=" --loops --fade --shuffle --start --volume --no-ui" ;;
    *) return ;;
  esac

  case $prev in
    -o | --output)
      case $sub in
        render) files="@(wav|flac|ogg|oga|opus|aiff|aif|raw|pcm)" ;;
        export) files="@(vgm|vgz|dro)" ;;
        opl-script) files="@(raw|pcm)" ;;
      esac
      ;;
    --out-dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --format)
      if [[ $sub == export ]]; then
        COMPREPLY=($(compgen -W "vgm vgz dro" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "wav flac ogg opus aiff raw" -- "$cur"))
      fi
      return
      ;;
    --rate)
      COMPREPLY=($(compgen -W "native 8000 11025 16000 22050 24000 32000 44100 48000 96000 192000" -- "$cur"))
      return
      ;;
    --loops | --seconds | --fade | --mute | --solo | --jobs | --ticks | --start | --volume)
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  if [[ -n $files ]]; then
    local IFS=$'\n'
    COMPREPLY=($(shopt -s extglob; compgen -f -X "!*.$files" -- "$cur"; compgen -d -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _nuvtool nuvtool
