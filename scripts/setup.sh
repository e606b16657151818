#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the benchmarks need and this machine lacks.
# Safe to run again: it asks apt only for packages that are not installed yet.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libxcb1-dev libxcb-render0-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xfonts-base xdotool imagemagick procps x11-utils
  # The fuzz targets: clang 16 is the first whose C++ support covers libstdc++'s std::expected.
  clang-16 libclang-rt-16-dev
  # Benchmark-only comparisons; no project library links them.
  libpixman-1-dev libcairo2-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages need root: run this script as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
