#!/usr/bin/env bash
# rivuvud in a real terminal (a tmux pane): the line of each module shows
# "NAME: loading...playing..." while it waits, keys typed in the pane end the
# songs (Ctrl-C and the bytes of a function key included) without echo, and
# the terminal's echo and line mode are back after a normal end and after
# SIGTERM, SIGINT or SIGHUP.
# Usage: player_tmux_e2e.sh RIVUVUD FIXTURES_DIR
set -uo pipefail
# No sound server is needed here: SDL's dummy device keeps the clock running
# in real time without a word on stderr.
export SDL_AUDIODRIVER=dummy

rivuvud=$(realpath "$1")
fixtures=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/pane_checks.sh"
cleanup() {
  tm kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

lacks_line() { ! has_line "$1"; }
ends_a_line() { screen | grep -qE -- "$1\$"; }
# Waits up to 10 s for a line that is exactly $1, or that ends with $1.
wait_line() { wait_for has_line "$1"; }
wait_line_end() { wait_for ends_a_line "$1"; }
type_line() {
  tm send-keys -t e2e -l -- "$1"
  tm send-keys -t e2e Enter
}
# The line settings of the pane's terminal, checked from a command run in the
# pane: echo and canonical (line) mode on, signal keys on.
line_mode_back() {  # line_mode_back TAG
  rm -f "$work/stty-$1"
  type_line "stty -a > $work/stty-$1; echo STTY-$1"
  wait_line "STTY-$1" || return 1
  local settings
  settings=$(tr ' ;' '\n\n' <"$work/stty-$1")
  grep -qx echo <<<"$settings" && grep -qx icanon <<<"$settings" && grep -qx isig <<<"$settings"
}
# While the player waits: no echo, no line mode, no signal keys.
key_mode_on() {
  local settings
  settings=$(stty -a -F "$pane_tty" | tr ' ;' '\n\n')
  grep -qx -- -echo <<<"$settings" && grep -qx -- -icanon <<<"$settings" &&
    grep -qx -- -isig <<<"$settings"
}

# Runs the player with its own process id shown, and reports how it ended
# (an interactive shell would skip the report after a death by SIGINT).
cat >"$work/run.sh" <<'SCRIPT'
sh -c 'echo PID=$$; exec "$0" "$@"' "$@"
echo EXIT=$?
SCRIPT
cp "$fixtures/player-two-lines.nuv" "$work/a.nuv"
cp "$fixtures/player-two-lines.nuv" "$work/b.nuv"
cp "$fixtures/player-not-a-module.txt" "$work/notes.txt"

tm -f /dev/null new-session -d -s e2e -x 120 -y 40 \
  "cd '$work' && exec env -i PATH='$PATH' HOME='$work' TERM=screen PS1='$ ' bash --norc --noprofile" ||
  { echo "cannot start tmux"; exit 1; }
pane_tty=$(tm display-message -p -t e2e '#{pane_tty}')
for ((i = 0; i < 500; i++)); do screen | grep -q '^\$' && break; sleep 0.02; done

# Two modules and a file that is no module; a key for each module.
type_line "'$rivuvud' a.nuv notes.txt b.nuv; echo EXIT=\$?"
check "the first module shows loading...playing... while it waits" wait_line "a.nuv: loading...playing..."
check "the terminal is in key mode during the wait" key_mode_on
tm send-keys -t e2e x
check "a key ends the first song" wait_line "a.nuv: loading...playing...done."
check "a file that is no module" wait_line "notes.txt: loading...not a NUV 1.0 module."
check "the second module waits" wait_line "b.nuv: loading...playing..."
tm send-keys -t e2e C-c  # Ctrl-C is a key like any other while the player waits
check "Ctrl-C ends the second song" wait_line "b.nuv: loading...playing...done."
check "exit status 0" wait_line "EXIT=0"
check "banner" has_line "Nuvatone 1.0 command-line player"
check "credit" has_line "Linux version by the rivuvud developers"
check "prompt line" has_line "Press any key to stop playing."
check "echo and line mode back after the normal end" line_mode_back normal

# A function key sends three bytes: they end three waits, the fourth waits on.
type_line "clear; '$rivuvud' a.nuv b.nuv a.nuv b.nuv; echo EXIT=\$?"
check "waiting before the function key" wait_line "a.nuv: loading...playing..."
tm send-keys -t e2e F1
check "the function key ends three songs" wait_line "b.nuv: loading...playing..."
sleep 0.2
check "three songs done" eval '[[ $(screen | grep -cx ".\.nuv: loading\.\.\.playing\.\.\.done\.") == 3 ]]'
check "the fourth still waits" lacks_line "EXIT=0"
tm send-keys -t e2e q
check "a key ends the fourth" wait_line "EXIT=0"
check "line mode back after the function key" line_mode_back function-key

# A terminating signal while the player waits in key mode.
for sig in TERM INT HUP; do
  type_line "clear; sh run.sh '$rivuvud' a.nuv"
  check "SIG$sig: waiting" wait_line "a.nuv: loading...playing..."
  check "SIG$sig: key mode during the wait" key_mode_on
  pid=$(screen | sed -n 's/^PID=\([0-9]*\)$/\1/p' | tail -n 1)
  if [[ -n "$pid" ]]; then kill -s "$sig" "$pid"; fi
  # The player's line stays open; the report may follow on it.
  check "SIG$sig: the player ends by the signal" wait_line_end "EXIT=$((128 + $(kill -l "$sig")))"
  check "SIG$sig: no done. after the signal" lacks_line "a.nuv: loading...playing...done."
  check "SIG$sig: echo and line mode back" line_mode_back "$sig"
done

finish_checks
