#!/usr/bin/env bash
# nuvtool play measured as a listener runs it: the CPU its playback takes
# with the full screen up (a 120x40 tmux pane, the pattern view and meters
# redrawn 30 times a second), from /proc/PID/stat over 20 s; and the
# latency from the pause key to silence in what the sound server plays,
# measured with play_latency_probe on the null sink's monitor (an upper
# bound: it includes the capture path). A private PulseAudio with a null
# sink, as in the end-to-end tests. Not run in CI; run by hand.
# Usage: play_measure.sh NUVTOOL PROBE [MODULE] [TRIALS]
#   PROBE: play_latency_probe, built by `make bench` (build-bench/bench/)
set -euo pipefail
nuvtool=$(realpath "$1")
probe=$(realpath "$2")
module=$(realpath "${3:-$(dirname "$0")/../examples/demo.nuv}")
trials=${4:-10}
for tool in pulseaudio pactl pacat tmux; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done

work=$(mktemp -d)
server="" keep=""
tm() { tmux -S "$work/tmux.sock" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  [[ -n $keep ]] && kill "$keep" 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/run/pulse" "$work/home" "$work/state"
chmod 700 "$work/run" "$work/run/pulse"
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse PULSE_STATE_PATH=$work/state
export HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native
unset SDL_AUDIODRIVER
pulseaudio --system=false -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=nuv_bench rate=48000 channels=2" \
  </dev/null >"$work/server.log" 2>&1 &
server=$!
for ((i = 0; i < 150; i++)); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
# A null sink left idle runs two seconds ahead; a low-latency stream of
# zeros keeps it at a few milliseconds, as a sound card's sink runs.
pacat --playback --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 /dev/zero \
  2>/dev/null &
keep=$!
sleep 1

tm -f /dev/null new-session -d -s play -x 120 -y 40 \
  "exec env TERM=screen-256color LANG=C.UTF-8 '$nuvtool' play --loops 0 '$module'"
# The pane's process is nuvtool itself (env execs it).
sleep 1
pid=$(tm display-message -p -t play '#{pane_pid}')
[[ -n $pid && -e /proc/$pid ]] || { echo "nuvtool play did not start"; exit 1; }
sleep 5

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep 20
after=$(ticks)
end=$(date +%s.%N)
cpu=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "%.2f", 100 * t / hz / (e - s) }')
echo "playback CPU with the full screen (120x40): $cpu % of a core over 20 s"
tm capture-pane -p -t play | head -3

echo "pause to silence, $trials trials (from the key command's start / from tmux having written the key):"
results=()
delivered=()
for ((k = 0; k < trials; k++)); do
  out=$("$probe" nuv_bench.monitor 1.5 1.0 tmux -S "$work/tmux.sock" send-keys -t play Space)
  ms=$(awk '/^latency_ms/ {print $2}' <<<"$out")
  from=$(awk '/^from_delivered_ms/ {print $2}' <<<"$out")
  sounded=$(awk '/^sound_before/ {print $2}' <<<"$out")
  echo "  ${ms:-none} / ${from:-none} ms (sound before the key: $sounded)"
  if [[ -n $ms && $sounded == yes ]]; then
    results+=("$ms")
    delivered+=("$from")
  fi
  tm send-keys -t play Space  # resume
  sleep 1
done
summary() {
  sort -n | awk -v what="$1" '
    { v[NR] = $1 }
    END { if (NR) printf "%s: median %.1f ms, worst %.1f ms (%d trials)\n", what,
          v[int((NR + 1) / 2)], v[NR], NR }'
}
printf '%s\n' "${results[@]}" | summary "pause to silence"
printf '%s\n' "${delivered[@]}" | summary "  from the key written to the terminal"
# What the recording path itself adds (pacat's stream and the monitor).
"$probe" nuv_bench.monitor 0.5 0.5 true >/dev/null &
sleep 0.7
pactl list source-outputs | awk '/Buffer Latency|Source Latency/ {sum += $3} END {
  if (sum) printf "  the recording path adds about %.1f ms of that (its stream and source)\n", sum / 1000 }'
wait
tm send-keys -t play q
