#!/usr/bin/env bash
# The C example as a user's program: the library installed into a staging
# root (DESTDIR), the example compiled as plain C99 with the flags that the
# installed nuv.pc gives, linked against the shared library and against the
# static one, and both programs run on the demo song.
set -uo pipefail
build=$1
source_dir=$2
module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

DESTDIR="$work/root" cmake --install "$build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; exit 1; }
pc=$(find "$work/root" -name nuv.pc | head -n 1)
[[ -n "$pc" ]] || { fail "nuv.pc is installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_SYSROOT_DIR="$work/root"
cflags=$(pkg-config --cflags nuv) || fail "pkg-config --cflags"
libs=$(pkg-config --libs nuv) || fail "pkg-config --libs"
libdir=$(pkg-config --variable=libdir nuv)

cc -std=c99 -Wall -Wextra -pedantic -Werror $cflags "$source_dir/examples/c/render_wav.c" $libs -o "$work/render_shared" \
  || fail "compiles against the shared library"
static_libs=$(pkg-config --static --libs nuv | sed "s#-lnuv\b#$libdir/libnuv.a#")
cc -std=c99 -Wall -Wextra -pedantic -Werror $cflags "$source_dir/examples/c/render_wav.c" $static_libs -o "$work/render_static" \
  || fail "compiles against the static library"

for kind in shared static; do
  program="$work/render_$kind"
  [[ -x "$program" ]] || continue
  if ! LD_LIBRARY_PATH="$libdir" "$program" "$module" "$work/$kind.wav" 22050 >"$work/$kind.out" 2>&1; then
    cat "$work/$kind.out"
    fail "$kind: the example runs"
    continue
  fi
  grep -q "frames at 22050 Hz" "$work/$kind.out" || fail "$kind: reports what it rendered"
  size=$(stat -c %s "$work/$kind.wav")
  [[ $(head -c 4 "$work/$kind.wav") == RIFF && $size -gt 100000 ]] || fail "$kind: writes a WAV file with sound ($size bytes)"
done
if [[ -f "$work/shared.wav" && -f "$work/static.wav" ]]; then
  cmp -s "$work/shared.wav" "$work/static.wav" || fail "both links render the same"
fi
# Only the library's own functions are exported.
so=$(find "$work/root" -name 'libnuv.so.1' | head -n 1)
[[ -n "$so" ]] || fail "libnuv.so.1 is installed"
if [[ -n "$so" ]]; then
  others=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -v '^nuv_' | grep -v '^NUV_1$' || true)
  [[ -z "$others" ]] || fail "exports only nuv_* (also: $(echo $others | head -c 200))"
fi
if ((failures > 0)); then exit 1; fi
echo "c example: all passed"
