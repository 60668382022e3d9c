#!/usr/bin/env bash
# rivuvud with standard input and output that are not terminals: exact output,
# exit status 0, one input byte per key wait, end of input ending every wait,
# a signal during the wait, and a reader that goes away (SIGPIPE).
# Usage: player_pipe_e2e.sh RIVUVUD FIXTURES_DIR SHARED_DIR
set -uo pipefail
# No sound server is needed here: SDL's dummy device keeps the clock running
# in real time without a word on stderr.
export SDL_AUDIODRIVER=dummy

rivuvud=$(realpath "$1")
fixtures=$(realpath "$2")
shared=$(realpath -m "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"


# Waits up to 10 s for a background player to end and sets finished_status;
# one that does not end is killed and counts as a hang (status 999).
finish() {
  local pid=$1 i
  for ((i = 0; i < 1000; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    finished_status=999
    return
  fi
  wait "$pid" 2>/dev/null
  finished_status=$?
}

cd "$work" || exit 1
cp "$fixtures/player-two-lines.nuv" a.nuv
cp "$fixtures/player-not-a-module.txt" notes.txt
sample=$shared/modules/card3-busy-18-tracks.nuv
[[ -f "$sample" ]] && cp "$sample" busy.nuv || cp a.nuv busy.nuv

intro=$'Nuvatone 1.0 command-line player\nLinux version by the rivuvud developers\n\nPress any key to stop playing.\n\n'

# No file name: the syntax line only.
out=$(timeout 10 "$rivuvud" </dev/null 2>err; echo "status=$?")
check "no argument" $'Nuvatone 1.0 command-line player\nLinux version by the rivuvud developers\nSyntax: RIVUVUD <filename> [<filename>] [...]\nstatus=0' "$out"
check "no argument: nothing on stderr" "" "$(cat err)"

# Every kind of name, keys from a pipe: one byte per module that plays.
out=$(printf 'xy' | timeout 10 "$rivuvud" a.nuv missing.nuv notes.txt busy.nuv . a.nuv 2>err; echo "status=$?")
check "mixed names, keys piped" "${intro}a.nuv: loading...playing...done.
missing.nuv: couldn't open file.
notes.txt: loading...not a NUV 1.0 module.
busy.nuv: loading...playing...done.
.: couldn't open file.
a.nuv: loading...playing...done.
status=0" "$out"
check "mixed names: nothing on stderr" "" "$(cat err)"

# The end of input ends every wait at once.
out=$(timeout 10 "$rivuvud" a.nuv busy.nuv a.nuv </dev/null 2>&1; echo "status=$?")
check "end of input" "${intro}a.nuv: loading...playing...done.
busy.nuv: loading...playing...done.
a.nuv: loading...playing...done.
status=0" "$out"

# A module read through a pipe (process substitution) plays like a file.
out=$(timeout 10 "$rivuvud" <(cat busy.nuv) </dev/null 2>&1 | sed 's|^/dev/fd/[0-9]*:|PIPE:|'; echo "status=${PIPESTATUS[0]}")
check "module from a pipe" "${intro}PIPE: loading...playing...done.
status=0" "$out"

# The wait really waits for its byte: nothing ends until the key is written.
mkfifo keys
"$rivuvud" a.nuv <keys >out.txt 2>err &
player=$!
exec 4<>keys  # read-write: opening never blocks
sleep 0.5
if kill -0 "$player" 2>/dev/null; then alive=yes; else alive=no; fi
check "waits while no key has come" "yes" "$alive"
printf 'k' >&4
finish "$player"
check "a key written later ends the wait" "0" "$finished_status"
exec 4>&-
check "a key written later: output" "${intro}a.nuv: loading...playing...done." "$(cat out.txt)"
rm -f keys

# SIGTERM, SIGINT or SIGHUP during the wait: the process ends by that signal,
# quietly. Job control puts each player in a process group of its own, as an
# interactive shell would, so that SIGINT is not ignored as it is for the
# background jobs of a script.
set -m
exec 5>&2 2>/dev/null  # the shell's own notes on how each job ended
for sig in TERM INT HUP; do
  mkfifo keys
  "$rivuvud" a.nuv <keys >out.txt 2>err &
  player=$!
  exec 4<>keys  # read-write: opening never blocks
  sleep 0.3
  kill -s "$sig" "$player"
  finish "$player"
  exec 4>&-
  check "SIG$sig during the wait: exit status" "$((128 + $(kill -l "$sig")))" "$finished_status"
  check "SIG$sig during the wait: nothing on stderr" "" "$(cat err)"
  rm -f keys
done
exec 2>&5 5>&-
set +m

# The reader of standard output has gone before the player writes: the
# player ends at once by SIGPIPE, with nothing on stderr.
rm -f reader-gone
status=$(
  { while [[ ! -e reader-gone ]]; do sleep 0.01; done
    timeout 10 "$rivuvud" a.nuv a.nuv </dev/null 2>err; echo $? >status.txt; } |
  { exec 0<&-; touch reader-gone; sleep 0.1; }
  cat status.txt)
check "closed output pipe: ended by SIGPIPE" "141" "$status"
check "closed output pipe: nothing on stderr" "" "$(cat err)"

finish_checks
