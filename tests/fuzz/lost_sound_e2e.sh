#!/usr/bin/env bash
# rivuvud when the sound goes away while it plays: the sound server killed
# mid-song, killed and started again, or hung (stopped, never answering).
# The player says so once on stderr, goes on with the song's clock in
# silence, still ends each wait on its key with "done.", plays the next
# module silently without a second word, and ends. A server that hangs
# before the player starts holds up neither the console nor a SIGTERM.
# Usage: lost_sound_e2e.sh RIVUVUD MODULE
# Exit 77 (skipped) when no PulseAudio is installed.
set -uo pipefail

rivuvud=$(realpath "$1")
module=$(realpath "$2")
command -v pulseaudio >/dev/null && command -v pactl >/dev/null || { echo "no pulseaudio: skipped"; exit 77; }

work=$(mktemp -d)
server=""
cleanup() {
  [[ -n $server ]] && kill -KILL "$server" 2>/dev/null
  [[ -n ${player:-} ]] && kill -KILL "$player" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/checks.sh"


# A private server with a null sink; nothing of a user's sound setup is
# used or touched.
mkdir -p "$work/run/pulse" "$work/home" "$work/state"
chmod 700 "$work/run" "$work/run/pulse"
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse PULSE_STATE_PATH=$work/state HOME=$work/home
export PULSE_SERVER=unix:$work/run/pulse/native SDL_AUDIODRIVER=pulseaudio
start_server() {
  pulseaudio --system=false -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load=module-native-protocol-unix --load="module-null-sink sink_name=e2e_sink" \
    </dev/null >>"$work/server.log" 2>&1 &
  server=$!
  local i
  for ((i = 0; i < 150; i++)); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the sound server did not come up:"
  tail -n 20 "$work/server.log"
  exit 1
}
kill_server() {
  kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=""
}

# Waits up to 10 s for the player to end and sets finished_status (999: it
# hung and was killed).
finish() {
  local i
  for ((i = 0; i < 1000; i++)); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.01
  done
  if kill -0 "$player" 2>/dev/null; then
    kill -KILL "$player"
    wait "$player" 2>/dev/null
    finished_status=999
  else
    wait "$player" 2>/dev/null
    finished_status=$?
  fi
  player=""
}

name=$(basename "$module")
cp "$module" "$work/$name"
cd "$work" || exit 1
intro=$'Nuvatone 1.0 command-line player\nLinux version by the rivuvud developers\n\nPress any key to stop playing.\n\n'

for how in killed restarted hung; do
  start_server
  rm -f keys
  mkfifo keys
  "$rivuvud" "$name" "$name" <keys >out.txt 2>err.txt &
  player=$!
  exec 4<>keys  # read-write: opening never blocks
  streams=0
  for ((i = 0; i < 100 && streams == 0; i++)); do
    sleep 0.1
    streams=$(pactl list short sink-inputs 2>/dev/null | wc -l)
  done
  check "$how: the player's stream reaches the server" 1 "$streams"
  sleep 0.5
  check "$how: nothing on stderr while the sound plays" "" "$(cat err.txt)"
  case $how in
    killed) kill_server ;;
    restarted) kill_server; start_server ;;
    hung) kill -STOP "$server" ;;
  esac
  # The device stops asking for sound; the player notices within a couple of
  # seconds and plays on without it.
  for ((i = 0; i < 100; i++)); do
    [[ -s err.txt ]] && break
    sleep 0.1
  done
  sleep 0.5
  if kill -0 "$player" 2>/dev/null; then alive=yes; else alive=no; fi
  check "$how: still playing after the loss" yes "$alive"
  printf 'k' >&4   # ends the first module's wait
  sleep 1
  printf 'k' >&4   # and the second's, which played without sound
  finish
  exec 4>&-
  check "$how: exit status" 0 "$finished_status"
  check "$how: output" "${intro}$name: loading...playing...done.
$name: loading...playing...done." "$(cat out.txt)"
  err=$(cat err.txt)
  check "$how: one line on stderr" 1 "$(grep -c '' <<<"$err")"
  if [[ ! $err =~ ^rivuvud:\ no\ sound\ \(.+\)\;\ playing\ on\ silently$ ]]; then
    failures=$((failures + 1))
    echo "FAIL: $how: the message says why and that the song plays on: '$err'"
  fi
  checks=$((checks + 1))
  [[ -n $server ]] && kill_server
done

# A server that hangs before the player starts: the banner comes at once,
# the device is given up after about 2 s with one line that names the sound
# back end and why, and the song plays on silently and ends on its key.
start_server
kill -STOP "$server"
rm -f keys
mkfifo keys
started=$(date +%s%N)
"$rivuvud" "$name" <keys >out.txt 2>err.txt &
player=$!
exec 4<>keys
for ((i = 0; i < 300; i++)); do
  [[ $(cat out.txt) == "${intro%$'\n\n'}"* ]] && break
  sleep 0.01
done
banner_ms=$((($(date +%s%N) - started) / 1000000))
check "hung before the start: the banner within 1 s (came after $banner_ms ms)" yes \
  "$( ((banner_ms < 1000)) && echo yes)"
for ((i = 0; i < 100; i++)); do
  [[ -s err.txt ]] && break
  sleep 0.1
done
sleep 0.5
err=$(cat err.txt)
check "hung before the start: one line on stderr" 1 "$(grep -c '' <<<"$err")"
if [[ ! $err =~ ^rivuvud:\ no\ sound\ \(PulseAudio[^\)]*\)\;\ playing\ on\ silently$ ]]; then
  failures=$((failures + 1))
  echo "FAIL: hung before the start: the message names PulseAudio: '$err'"
fi
echo "hung before the start: banner after $banner_ms ms; said: $err"
checks=$((checks + 1))
# The module's line is still being written (a file gets whole lines only).
check "hung before the start: the lines so far" "${intro%$'\n\n'}" "$(cat out.txt)"
printf 'k' >&4
finish
exec 4>&-
check "hung before the start: exit status" 0 "$finished_status"
check "hung before the start: output" "${intro}$name: loading...playing...done." "$(cat out.txt)"
kill_server

# The same, and a SIGTERM during the wait for the device still ends the
# player promptly, by that signal.
start_server
kill -STOP "$server"
rm -f keys
mkfifo keys
"$rivuvud" "$name" <keys >out.txt 2>err.txt &
player=$!
exec 4<>keys
sleep 1
kill -TERM "$player"
finish
exec 4>&-
check "hung before the start: SIGTERM ends the player" 143 "$finished_status"
kill_server

finish_checks
