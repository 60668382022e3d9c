#!/usr/bin/env bash
# What `make install` lays out under DESTDIR and the prefix, that the
# installed programs, pages and completions work from there, and that
# `make uninstall` (scripts/uninstall.sh) takes every file away again.
# Usage: install_e2e.sh BUILD SOURCE_DIR
set -uo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

DESTDIR=$work/root cmake --install "$build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
top=$work/root$prefix
zsh_dir=$(sed -n 's/^NUV_ZSH_COMPLETION_DIR:STRING=//p' "$build/CMakeCache.txt")
for f in bin/rivuvud bin/nuvtool "$libdir/libnuv.so.1" "$libdir/libnuv.a" "$libdir/libnuv.so" \
  "$libdir/pkgconfig/nuv.pc" include/nuv/nuv.h share/man/man1/rivuvud.1 share/man/man1/nuvtool.1 \
  share/man/man3/libnuv.3 share/bash-completion/completions/rivuvud \
  share/bash-completion/completions/nuvtool "$zsh_dir/_rivuvud" "$zsh_dir/_nuvtool" \
  share/fish/vendor_completions.d/rivuvud.fish share/fish/vendor_completions.d/nuvtool.fish \
  share/rivuvud/demo.nuv; do
  check "installed: $f" yes "$([[ -e $top/$f ]] && echo yes)"
done
check "the installed demo song is the committed one" yes \
  "$(cmp -s "$top/share/rivuvud/demo.nuv" "$source_dir/examples/demo.nuv" && echo yes)"
check "nuvtool runs from the prefix" "file:        $top/share/rivuvud/demo.nuv" \
  "$("$top/bin/nuvtool" info "$top/share/rivuvud/demo.nuv" | head -n 1)"
check "man nuvtool finds its page under the prefix" yes \
  "$(MANPATH=$top/share/man MANWIDTH=80 man nuvtool 2>/dev/null | grep -q '^SUBCOMMANDS' && echo yes)"
check "bash completes the subcommands from the installed file" "info" \
  "$(bash --norc -c 'source "$1"; COMP_WORDS=(nuvtool inf); COMP_CWORD=1; _nuvtool; echo "${COMPREPLY[*]}"' - \
    "$top/share/bash-completion/completions/nuvtool")"

bash "$source_dir/scripts/uninstall.sh" "$build" "$work/root" >/dev/null
check "uninstall leaves no file" "" "$(cd "$work/root" && find . -type f -o -type l)"
check "nor our own folders" "" "$(cd "$work/root" && find . -path "*/include/nuv" -o -path "*/share/rivuvud")"

finish_checks
