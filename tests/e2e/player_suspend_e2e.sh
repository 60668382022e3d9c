#!/usr/bin/env bash
# rivuvud stopped in the middle of a song, as Ctrl-Z stops a job, for 5 s and
# then brought back with `fg` in a real terminal (a tmux pane) and through a
# real sound server (a private PulseAudio with a null sink, recorded from its
# monitor): the shell has its line mode while the player is stopped; after
# `fg` the wait is in key mode again (one key, no Enter, no echo, ends the
# song) and the song is heard again. Also the same after SIGSTOP and SIGCONT
# from outside, which the player cannot see coming.
# Usage: player_suspend_e2e.sh RIVUVUD MODULE
# Exit 77 (skipped) when tmux or PulseAudio is missing.
set -uo pipefail

rivuvud=$(realpath "$1")
module=$(realpath "$2")
for tool in tmux pulseaudio pactl parecord sox; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

work=$(mktemp -d)
server=""
recorder=""
source "$(dirname "${BASH_SOURCE[0]}")/pane_checks.sh"
cleanup() {
  tm kill-server 2>/dev/null
  [[ -n ${KEEP:-} ]] && cp "$work/rec.raw" "$KEEP"
  [[ -n $recorder ]] && { kill -KILL "$recorder" && wait "$recorder"; } 2>/dev/null
  [[ -n $server ]] && { kill -KILL "$server" && wait "$server"; } 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private server with a null sink; nothing of a user's sound setup is
# used or touched.
mkdir -p "$work/run/pulse" "$work/home" "$work/state"
chmod 700 "$work/run" "$work/run/pulse"
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse PULSE_STATE_PATH=$work/state HOME=$work/home
export PULSE_SERVER=unix:$work/run/pulse/native
pulseaudio --system=false -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=e2e_sink" \
  </dev/null >"$work/server.log" 2>&1 &
server=$!
for ((i = 0; i < 150; i++)); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "the sound server did not come up:"; tail "$work/server.log"; exit 1; }

settings() { stty -a -F "$pane_tty" | tr ' ;' '\n\n'; }
key_mode_on() {
  local s
  s=$(settings)
  grep -qx -- -echo <<<"$s" && grep -qx -- -icanon <<<"$s" && grep -qx -- -isig <<<"$s"
}
stopped() { [[ $(ps -o stat= -p "$player" 2>/dev/null) == T* ]]; }
running() { [[ $(ps -o stat= -p "$player" 2>/dev/null) == [SR]* ]]; }
now() { date +%s.%N; }
# Where in the recording moment T (plus OFFSET seconds) is.
at() { awk -v t="$1" -v d="${2:-0}" -v s="$record_start" 'BEGIN { printf "%.3f", t + d - s }'; }
# The RMS level of the recording from FROM for SECONDS.
level() {
  sox -t raw -r 48000 -e signed -b 16 -c 2 "$work/rec.raw" -n trim "$1" "$2" stat 2>&1 |
    awk '/RMS +amplitude/ { print $3 }'
}
loud() { awk -v l="$(level "$1" "$2")" 'BEGIN { exit !(l > 0.002) }'; }
quiet() { awk -v l="$(level "$1" "$2")" 'BEGIN { exit !(l < 0.0002) }'; }

cp "$module" "$work/a.nuv"
pane_env="env -i PATH='$PATH' HOME='$work/home' TERM=screen PS1='$ ' \
  XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' PULSE_RUNTIME_PATH='$PULSE_RUNTIME_PATH' \
  PULSE_STATE_PATH='$PULSE_STATE_PATH' PULSE_SERVER='$PULSE_SERVER' SDL_AUDIODRIVER=pulseaudio"

parecord --device=e2e_sink.monitor --raw --format=s16le --rate=48000 --channels=2 \
  --latency-msec=20 >"$work/rec.raw" 2>/dev/null &
recorder=$!
# The recording's clock starts with its first bytes, which the server sends
# once the recorder has connected.
for ((i = 0; i < 500; i++)); do
  [[ -s "$work/rec.raw" ]] && break
  sleep 0.01
done
record_start=$(awk -v t="$(now)" -v n="$(stat -c %s "$work/rec.raw")" 'BEGIN { printf "%.3f", t - n / 192000 }')

# Each case: the moments (on the recording's clock) of a stretch that must
# be heard before the stop, one that must be silent during it, and one that
# must be heard after the continue; the recording is read at the end, once
# the recorder has written everything.
moments=()

# Ctrl-Z and fg in an interactive shell with job control, which takes the
# terminal back (and puts back its own settings) while its job is stopped.
tm -f /dev/null new-session -d -s e2e -x 120 -y 40 \
  "cd '$work' && exec $pane_env bash --norc --noprofile -i" || { echo "cannot start tmux"; exit 1; }
pane_tty=$(tm display-message -p -t e2e '#{pane_tty}')
shell_pid=$(tm display-message -p -t e2e '#{pane_pid}')
wait_for eval 'screen | grep -q "^\\$"'
# The player alone on its command line: a list would go on past the stop.
tm send-keys -t e2e -l -- "'$rivuvud' a.nuv"
tm send-keys -t e2e Enter
check "ctrl-z: the song plays" wait_for has_line "a.nuv: loading...playing..."
player=$(pgrep -P "$shell_pid" -x rivuvud | head -n 1)
check "ctrl-z: key mode during the wait" wait_for key_mode_on
sleep 2.5
heard=$(now)
sleep 1.5
stop=$(now)
# What the terminal's suspend key sends: SIGTSTP to the foreground job.
kill -TSTP -- "-$player"
check "ctrl-z: the player is stopped" wait_for stopped
check "ctrl-z: the shell reports the job stopped" wait_for eval 'screen | grep -q "Stopped"'
sleep 5
go_on=$(now)
tm send-keys -t e2e -l -- "fg"
tm send-keys -t e2e Enter
check "ctrl-z: the player runs again" wait_for running
check "ctrl-z: key mode again after fg" wait_for key_mode_on
sleep 2.5
# One key, no Enter: only a wait in key mode takes it; no echo on the line.
tm send-keys -t e2e x
check "ctrl-z: a single key ends the song" wait_for has_line "done."
tm send-keys -t e2e -l -- "echo EXIT=\$?"
tm send-keys -t e2e Enter
check "ctrl-z: exit status 0" wait_for has_line "EXIT=0"
moments+=("ctrl-z $heard $stop $go_on")
tm kill-session -t e2e

# SIGSTOP and SIGCONT from outside, under a shell without job control (tmux
# itself would continue a stopped pane at once): the player cannot see the
# stop coming; the terminal is set back to line mode meanwhile, as a shell
# would, and key mode must come back with the continue.
tm -f /dev/null new-session -d -s e2e -x 120 -y 40 \
  "cd '$work' && exec $pane_env sh -c \"'$rivuvud' a.nuv; echo EXIT=\\\$?; read x\"" ||
  { echo "cannot start tmux"; exit 1; }
pane_tty=$(tm display-message -p -t e2e '#{pane_tty}')
shell_pid=$(tm display-message -p -t e2e '#{pane_pid}')
check "sigstop: the song plays" wait_for has_line "a.nuv: loading...playing..."
player=$(pgrep -P "$shell_pid" -x rivuvud | head -n 1)
check "sigstop: key mode during the wait" wait_for key_mode_on
sleep 2.5
heard=$(now)
sleep 1.5
stop=$(now)
kill -STOP "$player"
check "sigstop: the player is stopped" wait_for stopped
stty -F "$pane_tty" sane
sleep 5
go_on=$(now)
kill -CONT "$player"
check "sigstop: the player runs again" wait_for running
check "sigstop: key mode again after the continue" wait_for key_mode_on
sleep 2.5
tm send-keys -t e2e x
check "sigstop: a single key ends the song" wait_for has_line "a.nuv: loading...playing...done."
check "sigstop: exit status 0" wait_for has_line "EXIT=0"
moments+=("sigstop $heard $stop $go_on")
tm kill-session -t e2e

sleep 0.5  # what the server still holds reaches the recording
kill -INT "$recorder"
wait "$recorder" 2>/dev/null
recorder=""
for m in "${moments[@]}"; do
  read -r how heard stop go_on <<<"$m"
  before=$(level "$(at "$heard")" 1)
  during=$(level "$(at "$stop" 1.5)" 2.5)
  after=$(level "$(at "$go_on" 1)" 1.5)
  echo "$how: RMS level $before before the stop, $during while stopped, $after after the continue"
  check "$how: sound before the stop" loud "$(at "$heard")" 1
  check "$how: silence while stopped" quiet "$(at "$stop" 1.5)" 2.5
  check "$how: sound again after the continue" loud "$(at "$go_on" 1)" 1.5
done

finish_checks
