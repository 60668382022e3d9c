#!/usr/bin/env bash
# rivuvud and nuvtool started with standard input, output or error closed, as
# a careless parent or `cmd <&- >&-` leaves them. A closed input reads as
# empty (every key wait ends at once), a closed output swallows what is
# written, and neither changes how the program ends.
# Usage: closed_streams_e2e.sh RIVUVUD NUVTOOL FIXTURES_DIR
set -uo pipefail
# No sound server is needed here: SDL's dummy device keeps the clock running
# in real time without a word on stderr.
export SDL_AUDIODRIVER=dummy

rivuvud=$(realpath "$1")
nuvtool=$(realpath "$2")
fixtures=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"


cd "$work" || exit 1
cp "$fixtures/player-two-lines.nuv" a.nuv
intro=$'Nuvatone 1.0 command-line player\nLinux version by the rivuvud developers\n\nPress any key to stop playing.\n\n'
played="${intro}a.nuv: loading...playing...done.
a.nuv: loading...playing...done."

# Each row: what is closed (the redirections, applied inside a subshell so
# that the program inherits them), the command, and what it must give: its
# exit status and what reaches the open streams. The timeout only guards
# against a hang (status 124, or 137 when not even SIGTERM ends it).
#   closes  | command                          | status | stdout   | stderr
rows=(
  '<&-      | rivuvud a.nuv a.nuv              | 0      | played   | '
  '<&- 2>&- | rivuvud a.nuv a.nuv              | 0      | played   | '
  '<&- >&-  | rivuvud a.nuv a.nuv              | 0      |          | '
  '>&-      | nuvtool info a.nuv               | 0      |          | '
  '<&- >&-  | nuvtool length a.nuv             | 0      |          | '
  '<&-      | nuvtool opl-script - -o out.raw  | 0      |          | '
)
for row in "${rows[@]}"; do
  IFS='|' read -r closes command status want_out want_err <<<"$row"
  closes=$(xargs <<<"$closes")
  command=$(xargs <<<"$command")
  status=$(xargs <<<"$status")
  want_out=$(xargs <<<"$want_out")
  want_err=$(xargs <<<"$want_err")
  [[ $want_out == played ]] && want_out=$played
  program=${command%% *}
  rm -f out.raw
  (eval "exec $closes"; exec timeout -k 2 10 "${!program}" ${command#* }) >out.txt 2>err.txt
  got=$?
  check "$command with $closes: exit status" "$status" "$got"
  [[ $closes == *'>&-'* ]] || check "$command with $closes: standard output" "$want_out" "$(cat out.txt)"
  [[ $closes == *'2>&-'* ]] || check "$command with $closes: standard error" "$want_err" "$(cat err.txt)"
done
check "opl-script from a closed input: an empty script, an empty output" 0 "$(stat -c %s out.raw 2>/dev/null)"

finish_checks
