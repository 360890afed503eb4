#!/usr/bin/env bash
# Installs the Debian packages a job needs. As root it runs apt-get; otherwise it
# prints the command to run. Usage: install-deps.sh [group ...] (default: build).
set -euo pipefail

declare -A PKG_GROUPS=(
  [build]="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev libelf-dev
           libopenimageio-dev openimageio-tools libcli11-dev fonts-dejavu-core libcpp-httplib-dev"
  [windows]="g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine"
  [frei0r]="frei0r-plugins-dev ffmpeg melt"
  [preview]="chromium imagemagick"
  [fuzz]="clang-14 libclang-rt-14-dev"
  [bench]="libopencv-dev linux-perf"
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build)

missing=()
for g in "${groups[@]}"; do
  [ -n "${PKG_GROUPS[$g]+x}" ] || { echo "install-deps: unknown group '$g'" >&2; exit 2; }
  for p in ${PKG_GROUPS[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: missing packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
