#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the
# plot tool need. Idempotent: does nothing when everything is present.
set -euo pipefail

PACKAGES=(
  g++
  make
  cmake
  pkg-config
  libboost-system-dev
  libboost-thread-dev
  libboost-program-options-dev
  libprotobuf-dev
  protobuf-compiler
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  gnuplot-nox
  python3
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
