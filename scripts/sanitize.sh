#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer, in a build folder of its own.
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, whole suite
#   scripts/sanitize.sh tsan   ThreadSanitizer, the host's threaded tests only
# Tests labelled `external` load our code into programs built without sanitizers
# (ffmpeg, melt, Wine) and stay out of both runs; the TSan run selects the label
# `threaded` (the blur engine, the host's tests, the effect end to end), set in CMake.
# The run prints how many tests it left out and why. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
JOBS=${JOBS:-$(nproc)}

# -O1 and minimal debug information: quick to build on two cores, and stacks still
# name their lines. Assertions stay on.
FLAGS="-O1 -g1"

case "$mode" in
  asan)
    dir=build-asan
    # float-cast-overflow is not part of GCC's "undefined" group.
    sanitize=address,undefined,float-cast-overflow
    select=(-LE external)
    left_out="label external: programs built without sanitizers would load the sanitized code"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt
    ;;
  tsan)
    dir=build-tsan
    sanitize=thread
    select=(-L threaded -LE external)
    left_out="not labelled threaded, or labelled external"
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    ;;
  *)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$FLAGS" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$FLAGS" -DMATTRIM_SANITIZE="$sanitize" -DMATTRIM_BENCH=OFF \
  -DMATTRIM_WINDOWS_BUILD="${WIN_BUILD:-$PWD/build-win}"
# Everything is built, so a suite that carries the label is never missing from the run.
cmake --build "$dir" -j"$JOBS"

count() { ctest --test-dir "$dir" -N "$@" | sed -n 's/^Total Tests: //p'; }
total=$(count)
selected=$(count "${select[@]}")
echo "sanitize $mode: running $selected of $total tests; $((total - selected)) left out ($left_out)"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$JOBS" "${select[@]}"
