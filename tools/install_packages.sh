#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
set -euo pipefail
packages=(cmake make g++ binutils libtet1.5-dev libsuitesparse-dev liblapack-dev
          libopenblas-serial-dev libgtest-dev libbenchmark-dev pkg-config clang libclang-rt-14-dev
          binutils-mingw-w64-x86-64 icoutils libpng-dev)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
