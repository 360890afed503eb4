#!/usr/bin/env bash
# Installs the Debian packages a job needs. As root it runs apt-get; otherwise it
# prints the command to run. Usage: install-deps.sh [group ...] (default: build).
# `make test` installs every group before configure; README.md says what each is for.
set -euo pipefail

declare -A PKG_GROUPS=(
  # Everything configure and the native build need, and the demo (oiiotool, the font).
  # Debian 12's OpenImageIO CMake package lists OpenCV's opencv4 include folder in
  # OpenImageIO::OpenImageIO, and that folder exists only with libopencv-dev: without
  # it configure fails, so it is here beside OpenImageIO (the OpenCV comparison uses
  # it too). frei0r-plugins-dev: frei0r.h for the bridge; libcpp-httplib-dev: the
  # preview server; libopencolorio-dev: the preview's display transform; bindfs:
  # folders showing modes and owners of their own, as shares do, for the output tests;
  # pybind11-dev, python3-pybind11 and python3-dev: the Python module; libhwy-dev: the
  # blur engine's vectors, one source for every instruction set; openexr: exrheader,
  # exrmultiview and exrmultipart, which make and read the OpenEXR tests' stereo and
  # multi-part files.
  [build]="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev
           libelf-dev libopenimageio-dev libopencv-dev openimageio-tools libcli11-dev
           fonts-dejavu-core frei0r-plugins-dev libcpp-httplib-dev libopencolorio-dev
           clang-format-14 bindfs pybind11-dev python3-pybind11 python3-dev libhwy-dev
           openexr"
  # The cross build and its run under Wine.
  [windows]="g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine"
  # The aarch64 cross build and its run under qemu; GoogleTest built from Debian's
  # sources for it.
  [arm]="g++-aarch64-linux-gnu qemu-user googletest"
  # The programs that load the frei0r plug-in in the tests, and the stock frei0r
  # filters that must stay listed beside it.
  [frei0r]="ffmpeg melt frei0r-plugins"
  # The editors and GStreamer, run headless under Xvfb with a session bus of their
  # own (dbus-daemon); xdotool drives them for the README's screenshots.
  [editors]="kdenlive shotcut xvfb xauth dbus-daemon xdotool gstreamer1.0-tools
             gstreamer1.0-plugins-bad gstreamer1.0-plugins-good gstreamer1.0-plugins-base"
  # The preview page's browser tests: the browser, and ImageMagick to read the
  # reference renders without the project's own code.
  [preview]="chromium imagemagick"
  # The render farm's quick tests (its pure parts and its type annotations), which
  # `make check` runs.
  [farmcheck]="python3-pytest mypy"
  # The render-farm tests with a Dask cluster, and an install of its package.
  [farm]="python3-distributed python3-dask python3-tqdm python3-pytest python3-pip
          python3-setuptools python3-wheel"
  # The Python module's tests: NumPy, OpenImageIO's module to read files as the
  # command does, ImageMagick to make some of them.
  [python]="python3-numpy python3-openimageio python3-pytest imagemagick"
  # The libFuzzer build.
  [fuzz]="clang-14 libclang-rt-14-dev"
  # The benchmarks: GNU time for the sequence comparison's peak memory.
  [bench]="time"
)

# Packages installed only when their command is missing: a machine may already have
# node and npm from elsewhere (nodesource's nodejs brings its own npm and conflicts
# with Debian's npm package).
declare -A IF_MISSING=(
  [preview]="node:nodejs npm:npm"
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build)

missing=()
for g in "${groups[@]}"; do
  [ -n "${PKG_GROUPS[$g]+x}" ] || { echo "install-deps: unknown group '$g'" >&2; exit 2; }
  for p in ${PKG_GROUPS[$g]}; do
    installed "$p" || missing+=("$p")
  done
  for entry in ${IF_MISSING[$g]:-}; do
    command -v "${entry%%:*}" >/dev/null || installed "${entry#*:}" || missing+=("${entry#*:}")
  done
done

[ ${#missing[@]} -eq 0 ] && exit 0
# Each package once, whichever groups named it.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

if [ "$(id -u)" -eq 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run may hold the lock for a while; wait for it rather than fail.
  apt_wait=(-o DPkg::Lock::Timeout=600)
  apt-get "${apt_wait[@]}" update -qq
  apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: missing packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
