#!/usr/bin/env bash
# Installs the Debian packages that building, testing and playing need, and
# only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  libsdl2-dev libsoxr-dev libsndfile1-dev zlib1g-dev libasound2-dev libncurses-dev
  clang clang-format libclang-rt-14-dev
  tmux pulseaudio pulseaudio-utils sox flac valgrind time
  # Manual pages, completions and the Debian packages with their checks.
  scdoc zsh fish debhelper dpkg-dev lintian man-db
  # The browser player: its WebAssembly build and its tests in headless Chromium.
  emscripten chromium fonts-dejavu-core
)
# npm for the browser tests' packages, with Debian's Node.js where the machine
# has no Node.js of its own.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "bootstrap: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q </dev/null
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
