#!/usr/bin/env bash
# Removes what `make install` installed from BUILD, under DESTDIR: the list of
# files is the one an install from that build makes (made again into a
# scratch folder, so no record of the earlier install is needed), and the
# folders that are ours alone go when empty.
# Usage: uninstall.sh BUILD [DESTDIR]
set -euo pipefail
build=$1
destdir=${2:-}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
(cd "$stage" && find . -type f -o -type l) | sort | while read -r file; do
  target=$destdir/${file#./}
  if [[ -e $target || -L $target ]]; then
    echo "removing $target"
    rm -f "$target"
  fi
done
for dir in include/nuv share/rivuvud; do
  rmdir "$destdir$prefix/$dir" 2>/dev/null || true
done
