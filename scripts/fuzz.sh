#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, ASan + UBSan) in build-fuzz and runs them.
#   scripts/fuzz.sh smoke          each target ~30 s from its seed corpus (make test)
#   scripts/fuzz.sh long [SECONDS] each target SECONDS (default 3600), corpus kept in
#                                  build-fuzz/corpus/, plus the image-decoder target
# Any crash, sanitizer report, leak or timeout fails the run; the input that caused
# it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
JOBS=${JOBS:-$(nproc)}
dir=build-fuzz
seeds=tests/fuzz/corpus

case "$mode" in
  smoke) seconds=${SMOKE_SECONDS:-30} ;;
  long) seconds=${2:-3600} ;;
  *) echo "usage: $0 smoke | long [SECONDS]" >&2; exit 2 ;;
esac

flags="-O1 -gline-tables-only"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DMATTRIM_SANITIZE=fuzzer-no-link,address,undefined -DMATTRIM_FUZZ=ON -DMATTRIM_BENCH=OFF
cmake --build "$dir" -j"$JOBS" --target fuzz-targets

targets=$(cat "$dir/tests/fuzz/targets.txt")
[ "$mode" = long ] && targets="$targets $(cat "$dir/tests/fuzz/long-targets.txt")"

rm -rf "$dir/artifacts" "$dir/logs"
mkdir -p "$dir/artifacts" "$dir/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt

run_one() {
  local name=$1 work
  if [ "$mode" = long ]; then
    work="$dir/corpus/$name"
  else
    work=$(mktemp -d)
  fi
  mkdir -p "$work"
  # A header is checked before its decoder allocates what it claims: an input that
  # makes any target take 2 GB is a fault.
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/artifacts/$name-")
  [ -f "tests/fuzz/$name.dict" ] && args+=(-dict="tests/fuzz/$name.dict")
  local status=0
  "$dir/tests/fuzz/$name" "${args[@]}" "$work" "$seeds/$name" >"$dir/logs/$name.log" 2>&1 ||
    status=$?
  [ "$mode" = long ] || rm -rf "$work"
  echo "$status" >"$dir/logs/$name.status"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$name.log")
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name: ${runs:-?} executions in ${seconds}s, no fault"
  else
    echo "fuzz: $name FAILED (status $status); log follows" >&2
    tail -n 60 "$dir/logs/$name.log" >&2
  fi
  return "$status"
}

# Up to JOBS targets at a time; every target runs even when one fails.
export -f run_one
export mode seconds dir seeds
printf '%s\n' $targets | xargs -P "$JOBS" -I{} bash -c 'run_one {}' || true
passed=0
failed=0
for name in $targets; do
  if [ "$(cat "$dir/logs/$name.status" 2>/dev/null)" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || { echo "fuzz: failing inputs are in $dir/artifacts/" >&2; exit 1; }
