#!/usr/bin/env bash
# The Debian packages as a user gets them: built (scripts/build_deb.sh, which
# lints them too), installed with dpkg into a scratch root whose package
# database is a copy of this machine's (so dpkg checks the dependencies that
# shlibdeps wrote against what is installed), the programs run from there,
# the library used through its pkg-config file, and then purged: the root is
# left exactly as it was.
# Usage: deb_install_e2e.sh SOURCE_DIR
# Exit 77 (skipped) without dpkg-buildpackage or without root.
set -uo pipefail

source_dir=$(realpath "$1")
command -v dpkg-buildpackage >/dev/null || { echo "no dpkg-buildpackage: skipped"; exit 77; }
[[ $(id -u) -eq 0 ]] || { echo "dpkg needs root to install, even into a scratch root: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

started=$(date +%s)
bash "$source_dir/scripts/build_deb.sh" "$work/debs" || { echo "FAIL: the package build"; exit 1; }
echo "packages built and linted in $(($(date +%s) - started)) s"
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
debs=()
for p in rivuvud libnuv1 libnuv-dev; do
  deb=$work/debs/${p}_${version}_${arch}.deb
  check "$p: ${p}_${version}_${arch}.deb is built" yes "$([[ -f $deb ]] && echo yes)"
  debs+=("$deb")
done

# The scratch root's package database: the packages that ours depend on, as
# this machine has them installed (their files are this machine's, which the
# programs run with).
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/updates" "$admin/info" "$admin/triggers"
: >"$admin/available"
: >"$admin/status"
while read -r p; do
  dpkg-query -s "$p" >>"$admin/status" 2>/dev/null
  known=$?
  check "the dependency $p is installed here" 0 $known
  ((known == 0)) || continue
  echo >>"$admin/status"
  if [[ $(dpkg-query -W -f='${Multi-Arch}' "$p") == same ]]; then
    : >"$admin/info/$p:$(dpkg-query -W -f='${Architecture}' "$p").list"
  else
    : >"$admin/info/$p.list"
  fi
done < <(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' |
  sed 's/(.*//; s/|.*//; s/[[:space:]]//g' | grep -v -x -e '' -e libnuv1 | sort -u)
# Everything but dpkg's own journal and backups, with each file's checksum.
snapshot() {
  (cd "$root" && find . -path ./var/lib/dpkg/status-old -prune -o -path ./var/lib/dpkg/lock\* -prune \
    -o -path ./var/lib/dpkg/triggers/Lock -prune -o -path ./var/lib/dpkg/triggers/Unincorp -prune \
    -o -path ./var/lib/dpkg/info/format -prune \
    -o -print | sort | while read -r f; do
      if [[ -f $f ]]; then echo "$f $(md5sum <"$f" | cut -c1-32)"; else echo "$f"; fi
    done)
}
before=$(snapshot)

dpkg --root="$root" --log=/dev/null -i "${debs[@]}" >"$work/install.log" 2>&1
check "dpkg installs the three packages, their dependencies met" 0 $?
[[ -s $work/install.log ]] && grep -i -E "warning|error" "$work/install.log"
check "dpkg knows them installed" "ii libnuv-dev
ii libnuv1
ii rivuvud" "$(dpkg --root="$root" -l rivuvud libnuv1 libnuv-dev 2>/dev/null | awk '/^ii/ { print $1, $2 }' | sed 's/:.*//')"

usr=$root/usr
check "nuvtool info on the installed demo song" "name:        Four Corners" \
  "$("$usr/bin/nuvtool" info "$usr/share/rivuvud/demo.nuv" | sed -n 2p)"
check "nuvtool --version" "nuvtool $version" "$("$usr/bin/nuvtool" --version)"
out=$("$usr/bin/rivuvud" </dev/null 2>&1)
status=$?
check "rivuvud with no argument: the banner and the syntax line" "Nuvatone 1.0 command-line player
Linux version by the rivuvud developers
Syntax: RIVUVUD <filename> [<filename>] [...]
status 0" "$out
status $status"
for page in man1/rivuvud.1 man1/nuvtool.1 man3/libnuv.3; do
  name=$(basename "$page")
  check "man page $name renders" yes \
    "$(MANWIDTH=80 man -l "$usr/share/man/$page.gz" 2>/dev/null | grep -q "^NAME" && echo yes)"
done
for f in bash-completion/completions/nuvtool zsh/vendor-completions/_nuvtool fish/vendor_completions.d/nuvtool.fish; do
  check "completion $f is installed" yes "$([[ -s $usr/share/$f ]] && echo yes)"
done

# A C program built against libnuv-dev and run on libnuv1, as a user's is.
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$usr/lib/$multiarch/pkgconfig
if cc -std=c99 -Wall -Werror $(pkg-config --cflags nuv) "$source_dir/examples/c/render_wav.c" \
  $(pkg-config --libs nuv) -o "$work/render_wav"; then
  LD_LIBRARY_PATH=$usr/lib/$multiarch "$work/render_wav" "$usr/share/rivuvud/demo.nuv" "$work/demo.wav" 22050 >/dev/null
  check "the C example runs on the installed library" "0 RIFF" "$? $(head -c 4 "$work/demo.wav")"
  check "it runs on the installed library" yes \
    "$(LD_LIBRARY_PATH=$usr/lib/$multiarch ldd "$work/render_wav" | grep -q "$usr/lib/$multiarch/libnuv.so.1" && echo yes)"
else
  check "the C example compiles against libnuv-dev" 0 1
fi

dpkg --root="$root" --log=/dev/null --purge rivuvud libnuv-dev libnuv1 >"$work/purge.log" 2>&1
check "dpkg purges the three packages" 0 $?
check "nothing is left behind" "$before" "$(snapshot)"

finish_checks
