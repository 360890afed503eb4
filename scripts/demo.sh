#!/usr/bin/env bash
# Renders the bundled sample at Choke Matte -10, 0 and 10 in both views, and a
# premultiplied copy (black under alpha 0, as most files hold it) spread plainly and
# with --fill-colour; then a labelled contact sheet of the input and the renders,
# and prints the paths.
# Usage: demo.sh [BUILD [OUT]] (defaults: build, out).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
OUT=${2:-$ROOT/out}
MATTRIM=$BUILD/mattrim
SAMPLE=$ROOT/tests/data/sample.png
CHOKES=(-10 0 10)
TILE=320x160
FONT=DejaVuSans

[ -x "$MATTRIM" ] || { echo "demo: no mattrim in $BUILD (run make build)" >&2; exit 1; }
mkdir -p "$OUT"
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

render_path() { echo "$OUT/sample.$1.choke$2.png"; }

for view in final matte; do
  for choke in "${CHOKES[@]}"; do
    "$MATTRIM" render "$SAMPLE" -o "$(render_path "$view" "$choke")" --choke "$choke" --view "$view" --quiet
    render_path "$view" "$choke"
  done
done

# The sample premultiplied: the color under alpha 0 becomes black.
PREMULTIPLIED=$SCRATCH/premultiplied.exr
oiiotool --no-autopremult "$SAMPLE" --premult -d half -o "$PREMULTIPLIED"
for fill in "" --fill-colour; do
  out=$OUT/sample.premultiplied.spread${fill:+.fill}.exr
  "$MATTRIM" render "$PREMULTIPLIED" -o "$out" --choke -10 $fill --quiet
  echo "$out"
done

# One sheet tile: the picture at tile size, over a checkerboard where it has
# transparency, under a label.
tile() {
  local picture=$1 label=$2 out=$3
  oiiotool "$picture" --resize "$TILE" \
    --pattern checker:width=10:height=10:color1=0.35,0.35,0.35,1:color2=0.55,0.55,0.55,1 "$TILE" 4 \
    --over --ch R,G,B -o "$SCRATCH/picture.png"
  oiiotool "$SCRATCH/picture.png" --create 320x186 3 --paste +0+26 \
    --text:x=10:y=19:size=15:color=1,1,1:font="$FONT" "$label" -o "$out"
}

tile "$SAMPLE" "Input" "$SCRATCH/t0.png"
tile "$(render_path final -10)" "Spread: Choke Matte -10" "$SCRATCH/t1.png"
tile "$(render_path final 0)" "Choke Matte 0" "$SCRATCH/t2.png"
tile "$(render_path final 10)" "Choke: Choke Matte 10" "$SCRATCH/t3.png"
# The input's matte as the Matte view shows mattes: alpha as opaque gray.
oiiotool "$SAMPLE" --ch A,A,A,A=1 -o "$SCRATCH/input-matte.png"
tile "$SCRATCH/input-matte.png" "Input matte" "$SCRATCH/t4.png"
tile "$(render_path matte -10)" "Matte view, -10" "$SCRATCH/t5.png"
tile "$(render_path matte 0)" "Matte view, 0" "$SCRATCH/t6.png"
tile "$(render_path matte 10)" "Matte view, 10" "$SCRATCH/t7.png"
tile "$OUT/sample.premultiplied.spread.exr" "Black under alpha 0, -10" "$SCRATCH/t8.png"
tile "$OUT/sample.premultiplied.spread.fill.exr" "The same, --fill-colour" "$SCRATCH/t9.png"

SHEET=$OUT/contact-sheet.png
oiiotool "$SCRATCH"/t{0..3}.png "$SCRATCH/t8.png" "$SCRATCH"/t{4..7}.png "$SCRATCH/t9.png" \
  --mosaic:pad=4 5x2 --ch R,G,B -o "$SHEET"
echo "$SHEET"
