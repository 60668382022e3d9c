#!/usr/bin/env bash
# nuvtool as a user at a terminal meets it: file names that hold control
# characters, shown escaped on the terminal; and long jobs stopped by
# SIGINT, SIGTERM or SIGHUP, which remove their unfinished files, leave the
# files they would have replaced as they were, and end by the signal.
# Usage: tool_e2e.sh NUVTOOL FIXTURES_DIR BUSY_MODULE
set -uo pipefail

nuvtool=$(realpath "$1")
fixtures=$(realpath "$2")
busy=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"


cd "$work" || exit 1

# A name that would set the window title, ring the bell and clear the
# screen. script(1) runs each command on a pseudo-terminal, through bash
# for the $'...' quoting of printf %q (it uses $SHELL, which may be sh),
# and copies what the terminal is sent (its line ends as \r\n).
name=$'a\e]0;X\a\e[2J.nuv'
shown='a\e]0;X\x07\e[2J.nuv'
cp "$fixtures/player-two-lines.nuv" "$name"
cp "$fixtures/player-two-lines.nuv" a.nuv
on_terminal() { SHELL=/bin/bash script -qec "$1" /dev/null </dev/null | tr -d '\r'; }
out=$(on_terminal "$(printf '%q' "$nuvtool") info $(printf '%q' "$name")")
check "info on a terminal: the file line" "file:        $shown" "$(head -n 1 <<<"$out")"
out=$(on_terminal "$(printf '%q' "$nuvtool") length $(printf '%q' "$name")")
check "length on a terminal" "$shown: 0:00.186 (12 ticks), then loops from 0:00.014 (tick 1, position 0 line 0; loop 0:00.171, 12 ticks); repeats exactly from 0:00.029 (tick 2) every 0:00.171 (12 ticks, 1 loop)" "$out"

# Each row: the signal, the files the job writes (the first is watched for
# its temporary file, which shows the job is under way), and the job. Each
# target holds an older file that must survive the interruption (the job is
# told to replace it). A day of the busy module takes seconds to export,
# long enough to be caught.
printf 's 4300000000\n' >day.txt
cp "$fixtures/player-two-lines.nuv" b.nuv
cp "$busy" busy.nuv
mkdir -p renders
#   signal | targets                        | job
rows=(
  'INT     | one.wav                        | render a.nuv -o one.wav --seconds 20000 -f'
  'TERM    | renders/a.wav renders/b.wav    | render a.nuv b.nuv --out-dir renders --seconds 20000 -f'
  'HUP     | day.vgm                        | export busy.nuv -o day.vgm --seconds 86400 -f'
  'INT     | day.vgz                        | export busy.nuv -o day.vgz --seconds 86400 -f'
  'TERM    | day.dro                        | export busy.nuv -o day.dro --seconds 86400 -f'
  'INT     | day.raw                        | opl-script day.txt -o day.raw -f'
)
# Job control gives each job a process group of its own, as an interactive
# shell would, so that SIGINT is not ignored as it is for a script's
# background jobs.
set -m
for row in "${rows[@]}"; do
  IFS='|' read -r sig targets job <<<"$row"
  sig=$(xargs <<<"$sig")
  read -r -a targets <<<"$targets"
  job=$(xargs <<<"$job")
  for t in "${targets[@]}"; do echo "older $t" >"$t"; done
  : >err.txt
  before=$(find . -type f | sort)
  "$nuvtool" $job 2>err.txt &
  pid=$!
  watched=${targets[0]}
  for ((i = 0; i < 1000; i++)); do
    compgen -G "$(dirname "$watched")/.$(basename "$watched").part-*" >/dev/null && break
    sleep 0.01
  done
  check "$job: under way before the signal" yes "$(kill -0 "$pid" 2>/dev/null && echo yes)"
  kill -s "$sig" "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  check "$job: SIG$sig: ends by the signal" "$((128 + $(kill -l "$sig")))" "$status"
  check "$job: SIG$sig: one line" "nuvtool ${job%% *}: interrupted; unfinished files removed" "$(cat err.txt)"
  check "$job: SIG$sig: no file added or removed" "$before" "$(find . -type f | sort)"
  for t in "${targets[@]}"; do check "$job: SIG$sig: $t as it was" "older $t" "$(cat "$t")"; done
done
set +m

finish_checks
