#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs each for a bounded time.
# Fails on any finding: a crash, a sanitizer report, a leak, a timeout or an
# out-of-memory; the input that did it is kept under build-fuzz/findings/.
#
#   scripts/fuzz.sh [--seconds N] [--workers N] [--serial] [TARGET...]
#
#   --seconds N   time for each target (default 60, or FUZZ_SECONDS)
#   --workers N   fuzzing processes per target (default 1, or FUZZ_WORKERS)
#   --serial      one target after another instead of all at once
#   TARGET        fuzz_loader fuzz_play fuzz_opl_script fuzz_vgm_reader
#                 fuzz_dro_reader (default: all)
#
# Seeds come from fuzz/corpus/<target>/ (made by fuzz/make_seeds.py) and from
# the regression inputs in tests/fixtures/fuzz/<target>/; what the fuzzer
# learns is kept in build-fuzz/corpus/<target>/ for the next run. Executions
# are added up per target in build-fuzz/executions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-60}
workers=${FUZZ_WORKERS:-1}
parallel=1
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --serial) parallel=0; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    fuzz_*) targets+=("$1"); shift ;;
    *) echo "fuzz.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
all_targets=(fuzz_loader fuzz_play fuzz_opl_script fuzz_vgm_reader fuzz_dro_reader)
((${#targets[@]})) || targets=("${all_targets[@]}")

bash scripts/bootstrap.sh
build=$root/build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags+=" -fsanitize-coverage-ignorelist=$root/fuzz/coverage_ignore.txt"
# A changed ignore list changes the flags, so that everything is built again.
flags+=" -DNUV_FUZZ_IGNORELIST_$(md5sum fuzz/coverage_ignore.txt | cut -c1-12)"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUV_FUZZ=ON -DNUV_BUILD_TESTS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its own folder of logs, findings and learnt inputs.
run_target() {
  local target=$1
  local work=$build/runs/$target findings=$build/findings/$target corpus=$build/corpus/$target
  # Inputs that fail are kept from run to run, each run's under its own prefix.
  local prefix
  prefix=$findings/$(date -u +%Y%m%dT%H%M%S)-
  rm -rf "$work"
  mkdir -p "$work" "$findings" "$corpus"
  local seeds=("$root/fuzz/corpus/$target")
  [[ -d $root/tests/fixtures/fuzz/$target ]] && seeds+=("$root/tests/fixtures/fuzz/$target")
  local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512
                 -max_len=16384 -print_final_stats=1 -artifact_prefix="$prefix")
  local status=0
  if ((workers > 1)); then
    (cd "$work" && "$build/fuzz/$target" "${options[@]}" -jobs="$workers" -workers="$workers" \
      "$corpus" "${seeds[@]}" >"$work/main.log" 2>&1) || status=$?
  else
    (cd "$work" && "$build/fuzz/$target" "${options[@]}" "$corpus" "${seeds[@]}" \
      >"$work/fuzz-0.log" 2>&1) || status=$?
  fi
  local runs
  runs=$(cat "$work"/fuzz-*.log 2>/dev/null | awk '/stat::number_of_executed_units/ {n += $2} END {print n + 0}')
  echo "$target $runs $(date -u +%Y-%m-%dT%H:%M:%SZ)" >>"$build/executions.txt"
  if ((status != 0)) || compgen -G "$prefix*" >/dev/null ||
      grep -qs -e 'ERROR: ' -e 'runtime error:' -e 'fuzz check failed' "$work"/fuzz-*.log; then
    echo "fuzz: $target FOUND A PROBLEM after $runs executions; logs in $work, input in $findings" >&2
    grep -h -m 5 -e 'ERROR: ' -e 'runtime error:' -e 'fuzz check failed' -e 'Test unit written' \
      "$work"/fuzz-*.log >&2 || true
    echo "fuzz: check the input in under tests/fixtures/fuzz/$target/ and fix the fault" >&2
    return 1
  fi
  echo "fuzz: $target clean, $runs executions in ${seconds}s x $workers"
}

failed=0
if ((parallel)); then
  pids=()
  for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
else
  for t in "${targets[@]}"; do run_target "$t" || failed=1; done
fi

echo "fuzz: executions so far, per target (all runs in build-fuzz/executions.txt):"
awk '{n[$1] += $2} END {for (t in n) printf "  %-18s %d\n", t, n[t]}' "$build/executions.txt" | sort
exit $failed
