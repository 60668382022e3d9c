#!/usr/bin/env bash
# Peak memory (maximum resident set size) of the jobs whose memory must not
# grow with their size: an hour and a day of the 18-track OPL3 sample
# exported in each format, and a batch render of 20 modules padded to
# 63 MiB each. Not run in CI; run by hand with a release build.
# Usage: memory_peaks.sh NUVTOOL SHARED_DIR
set -euo pipefail
nuvtool=$(realpath "$1")
module=$(realpath "$2")/modules/card3-busy-18-tracks.nuv
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak() {  # peak LABEL COMMAND...: prints the label, the peak and the time
  local label=$1 kib elapsed
  shift
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" 2>/dev/null
  read -r kib elapsed <"$work/time"
  printf '%-36s %8d KiB %7.2f s\n' "$label" "$kib" "$elapsed"
}

for seconds in 3600 86400; do
  for format in vgm vgz dro; do
    peak "export ${seconds} s to .$format" "$nuvtool" export "$module" -o "$work/out.$format" \
      --seconds "$seconds"
    rm -f "$work/out.$format"
  done
done

mkdir "$work/batch" "$work/renders"
for i in $(seq -w 1 20); do
  cp "$module" "$work/batch/m$i.nuv"
  truncate -s 63M "$work/batch/m$i.nuv"
done
peak "render 20 padded modules, 1 s each" "$nuvtool" render "$work"/batch/*.nuv \
  --out-dir "$work/renders" --seconds 1
