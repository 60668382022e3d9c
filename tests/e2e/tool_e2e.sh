#!/usr/bin/env bash
# nuvtool as a user at a terminal meets it: file names that hold control
# characters, shown escaped on the terminal.
# Usage: tool_e2e.sh NUVTOOL FIXTURES_DIR
set -uo pipefail

nuvtool=$(realpath "$1")
fixtures=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

check() {  # check WHAT EXPECTED ACTUAL
  checks=$((checks + 1))
  if [[ "$2" != "$3" ]]; then
    failures=$((failures + 1))
    echo "FAIL: $1"
    diff <(printf '%s' "$2") <(printf '%s' "$3") | sed 's/^/    /'
  fi
}

cd "$work" || exit 1

# A name that would set the window title, ring the bell and clear the
# screen. script(1) runs each command on a pseudo-terminal and copies what
# the terminal is sent (its line ends as \r\n).
name=$'a\e]0;X\a\e[2J.nuv'
shown='a\e]0;X\x07\e[2J.nuv'
cp "$fixtures/player-two-lines.nuv" "$name"
on_terminal() { script -qec "$1" /dev/null </dev/null | tr -d '\r'; }
out=$(on_terminal "$(printf '%q' "$nuvtool") info $(printf '%q' "$name")")
check "info on a terminal: the file line" "file:        $shown" "$(head -n 1 <<<"$out")"
out=$(on_terminal "$(printf '%q' "$nuvtool") length $(printf '%q' "$name")")
check "length on a terminal" "$shown: 0:00.186 (12 ticks), then loops from 0:00.014 (tick 1, position 0 line 0; loop 0:00.171, 12 ticks)" "$out"

echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
