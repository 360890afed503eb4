#!/usr/bin/env bash
# Reference renders: a cut of the sample through mattrim at Choke Matte -10 and 10,
# at 8, 16 and 32 bits, one proxy and one region, each compared with idiff against
# the file stored in tests/data/reference/. A change of rounding that keeps every
# invariant still shows here. With --update the references are written instead.
# CTest sets MATTRIM, SAMPLE, REFERENCE and WORK.
set -euo pipefail
: "${MATTRIM:?}" "${SAMPLE:?}" "${REFERENCE:?}" "${WORK:?}"
mkdir -p "$WORK"

# name, input, output extension, mattrim arguments after IN and -o OUT
CASES=(
  "spread-8    cut8.png   png  --choke -10"
  "choke-8     cut8.png   png  --choke 10"
  "spread-16   cut16.png  png  --choke -10"
  "choke-16    cut16.png  png  --choke 10"
  "spread-32   cut32.exr  exr  --choke -10 --depth 32"
  "choke-32    cut32.exr  exr  --choke 10 --depth 32"
  "proxy-half  cut8.png   png  --choke 10 --downsample 1/2"
  "region      cut8.png   png  --choke -10 --region 60,10,180,70"
)

# 240 x 80 of the sample: the card with the hole, to its right edge, in
# 8 and 16 bits and as a half-float OpenEXR file.
oiiotool --no-autopremult "$SAMPLE" --cut 240x80+230+60 -o "$WORK/cut8.png"
oiiotool --no-autopremult "$WORK/cut8.png" -d uint16 -o "$WORK/cut16.png"
oiiotool "$WORK/cut8.png" -d half -o "$WORK/cut32.exr"

failed=0
for entry in "${CASES[@]}"; do
  read -r name input ext args <<<"$entry"
  out=$WORK/$name.$ext
  # shellcheck disable=SC2086 # the arguments are words
  "$MATTRIM" render "$WORK/$input" -o "$out" $args --quiet
  if [ "${1:-}" = "--update" ]; then
    cp "$out" "$REFERENCE/$name.$ext"
  elif ! idiff -q -fail 0 -warn 0 "$REFERENCE/$name.$ext" "$out" >/dev/null; then
    echo "FAIL: $name differs from $REFERENCE/$name.$ext:" >&2
    idiff -fail 0 -warn 0 "$REFERENCE/$name.$ext" "$out" >&2 || true
    failed=1
  fi
done
exit $failed
