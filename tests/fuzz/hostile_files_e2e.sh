#!/usr/bin/env bash
# rivuvud and nuvtool on files made to hurt them: huge files that are not
# modules, endless streams, and streams that begin like a module and never
# end; and rivuvud ended by SIGTERM, SIGINT or SIGHUP while it is stuck
# opening or loading a file. Each must end promptly with the usual message.
# Usage: hostile_files_e2e.sh RIVUVUD NUVTOOL
set -uo pipefail
# No sound server is needed here: SDL's dummy device keeps the clock running
# in real time without a word on stderr.
export SDL_AUDIODRIVER=dummy

rivuvud=$(realpath "$1")
nuvtool=$(realpath "$2")
work=$(mktemp -d)
holders=()
cleanup() {
  local pid
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/checks.sh"


cd "$work" || exit 1
intro=$'Nuvatone 1.0 command-line player\nLinux version by the rivuvud developers\n\nPress any key to stop playing.\n\n'

# The start of a module up to its first chunk: magic, empty name and comment,
# header (one track, tempo 130, speed 6, card 0, no instruments), one
# position, one block of one line whose track plays chunk 1.
module_head() {
  printf 'NUV-JEX\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
  printf '\0\0\202\006\0\0\0'
  printf '\0\0\0\0\0\001'
}

# A 4 GiB file with nothing in it, devices that never end, a folder. The
# timeout is only a guard against a hang (status 124).
truncate -s 4G huge.bin
out=$(timeout 20 "$rivuvud" huge.bin /dev/zero /dev/urandom . </dev/null 2>err; echo "status=$?")
check "huge files and devices" "${intro}huge.bin: loading...not a NUV 1.0 module.
/dev/zero: loading...not a NUV 1.0 module.
/dev/urandom: loading...not a NUV 1.0 module.
.: couldn't open file.
status=0" "$out"
check "huge files and devices: nothing on stderr" "" "$(cat err)"

out=$(timeout 20 "$nuvtool" info huge.bin 2>&1; echo "status=$?")
check "nuvtool info on a huge file" "nuvtool info: huge.bin: cannot open: file too large to be a module
status=1" "$out"

# A song that never comes back to where it has been within the hour that the
# length search looks at: 100 positions of 256 empty lines at speed 255 and
# tempo 1, about 98 hours a pass.
{
  printf 'NUV-JEX\0\0'; printf '\0%.0s' {1..14}
  printf '\0\0\001\377\0\0\001'                       # header: tempo 1, speed 255, one instrument
  printf '\0\001\020\360\167\0\001\0\360\167\0\0'  # the instrument
  printf '\143'; for ((p = 0; p < 100; p++)); do printf "\\$(printf %03o "$p")"; done
  printf '\143'; for ((b = 0; b < 100; b++)); do printf '\377\0\001'; done
  printf '\0%.0s' {1..256}                                # chunk 1: 256 empty lines
} >long.nuv
out=$(timeout 60 "$nuvtool" info long.nuv 2>&1; echo "status=$?")
check "nuvtool info on a song longer than the search" "length:      neither stops nor repeats within 1:00:00.000 (66241 ticks searched)
status=0" "$(grep -e '^length:' -e '^status=' <<<"$out")"
out=$(printf 'k' | timeout 20 "$rivuvud" long.nuv 2>&1; echo "status=$?")
check "rivuvud plays it until the key" "${intro}long.nuv: loading...playing...done.
status=0" "$out"

# Endless streams through a pipe: text after the magic; an event whose effect
# pairs never end (read as far as a pipe is ever remembered, then rejected);
# a whole module followed by endless bytes, which are never read.
pipe_line() { sed 's|^/dev/fd/[0-9]*:|PIPE:|'; }
out=$(timeout 30 "$rivuvud" <(printf 'NUV-JEX\0'; tr '\000' 'x' </dev/zero) </dev/null 2>&1 | pipe_line)
check "endless name" "${intro}PIPE: loading...not a NUV 1.0 module." "$out"
out=$(timeout 60 "$rivuvud" <(module_head; printf '\201\201'; tr '\000' '\214' </dev/zero) </dev/null 2>&1 | pipe_line)
check "endless event" "${intro}PIPE: loading...not a NUV 1.0 module." "$out"
out=$(timeout 30 "$rivuvud" <(module_head; printf '\061'; tr '\000' '\214' </dev/zero) </dev/null 2>&1 | pipe_line)
check "module with endless bytes after it" "${intro}PIPE: loading...playing...done." "$out"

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

# A signal while the player is stuck: opening a FIFO that no one writes, and
# loading from one whose writer has sent the first half of a module and then
# waits. The player ends by that signal, at once and quietly. Job control
# gives each player a process group of its own, as an interactive shell
# would, so that SIGINT is not ignored as it is for a script's background jobs.
set -m
exec 5>&2 2>/dev/null  # the shell's own notes on how each job ended
for sig in TERM INT HUP; do
  for state in opening loading; do
    rm -f stuck
    mkfifo stuck
    if [[ $state == loading ]]; then
      # The writer becomes the sleep itself, so that killing it closes the FIFO.
      (module_head; exec sleep 30) >stuck 2>/dev/null &
      holders+=($!)
    fi
    "$rivuvud" stuck </dev/null >out.txt 2>err &
    player=$!
    sleep 0.3
    if kill -0 "$player" 2>/dev/null; then alive=yes; else alive=no; fi
    check "SIG$sig while $state: still there before the signal" yes "$alive"
    kill -s "$sig" "$player"
    finish "$player"
    check "SIG$sig while $state: ended by the signal" "$((128 + $(kill -l "$sig")))" "$finished_status"
    check "SIG$sig while $state: nothing on stderr" "" "$(cat err)"
    # On a file the unfinished line of the module is still in the player's
    # buffer when the signal comes, and goes with it.
    check "SIG$sig while $state: the lines so far" "${intro%$'\n\n'}" "$(cat out.txt)"
    [[ $state == loading ]] && kill "${holders[-1]}" 2>/dev/null
  done
done
exec 2>&5 5>&-
set +m

finish_checks
