#!/usr/bin/env bash
# The version is written once, in the library header (NUV_VERSION_STRING);
# debian/changelog must give the same one.
set -euo pipefail
cd "$(dirname "$0")/.."
header=$(sed -n 's/^#define NUV_VERSION_STRING "\(.*\)"$/\1/p' include/nuv/nuv.h)
changelog=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [[ -z "$header" || "$header" != "${changelog%%-*}" ]]; then
  echo "check_version: include/nuv/nuv.h says '$header', debian/changelog says '$changelog'" >&2
  exit 1
fi
echo "version $header"
