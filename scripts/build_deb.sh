#!/usr/bin/env bash
# Builds the Debian packages (rivuvud, libnuv1, libnuv-dev) from a copy of
# the source tree, so that nothing of the build lands in the checkout, and
# checks them with lintian. The .deb files end up in OUT_DIR.
# Usage: build_deb.sh OUT_DIR
# DEB_BUILD_OPTIONS defaults to "nocheck parallel=<cores>": the tests run in
# `make test` already.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
: "${DEB_BUILD_OPTIONS:=nocheck noautodbgsym parallel=$(nproc)}"
export DEB_BUILD_OPTIONS

version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
tree=$out/rivuvud-$version
rm -rf "$tree" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$tree"
# The files of the checkout (tracked, or new and not ignored), without any
# build folder; a tree without git is copied whole but for those.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -co --exclude-standard -z |
    xargs -0 -I{} sh -c 'test -e "$1" && printf "%s\0" "$1" || true' - {} |
    tar --null -T - -cf -) | tar -xf - -C "$tree"
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi

(cd "$tree" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log"; echo "build_deb: the package build failed; see $out/build.log" >&2; exit 1; }
mv "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out"/ 2>/dev/null || true
rm -rf "$tree"
changes=$(ls "$out"/*.changes)

# Lintian, failing on errors and warnings; the ones we keep are overridden
# in debian/*.lintian-overrides with the reason.
if command -v lintian >/dev/null; then
  as_root=()
  [[ $(id -u) -eq 0 ]] && as_root=(--allow-root)
  lintian "${as_root[@]}" --fail-on error,warning --display-info "$changes" | tee "$out/lintian.log"
fi
ls "$out"/*.deb
