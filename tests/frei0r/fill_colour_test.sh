#!/usr/bin/env bash
# A spread in melt after MLT's own transform, which leaves 0,0,0,0 under alpha 0 as
# editors' clips hold it: without Fill Colour every pixel the spread reveals is black;
# with it none is, and the frame is the pixels of `mattrim render --fill-colour`.
source "$(dirname "$0")/common.sh"

profile="$WORK/profile"
cat >"$profile" <<PROFILE
description=640x320, the sample's size
frame_rate_num=25
frame_rate_den=1
width=640
height=320
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=2
display_aspect_den=1
colorspace=709
PROFILE

# The sample through MLT's affine filter at its own size: the picture is unchanged,
# the color under alpha 0 becomes black. FILTER... go after it.
through_melt() {  # OUTPUT FILTER...
    local output="$1"
    shift
    melt -quiet -profile "$profile" "avformat:$SAMPLE" out=0 \
        -filter affine transition.rect="0 0 640 320" "$@" \
        -consumer "avformat:$output" vcodec=png pix_fmt=rgba real_time=0 an=1 </dev/null ||
        fail "melt failed making $output"
}

# One line per pixel: red green blue alpha.
pixels() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgba - | od -An -v -tu1 -w4; }

# Pixels at alpha 0 in BEFORE and not in AFTER, and how many of them are black.
revealed() {  # BEFORE AFTER
    paste -d' ' <(pixels "$1") <(pixels "$2") |
        awk '$4 == 0 && $8 > 0 { n++; if ($5 + $6 + $7 == 0) black++ } END { print n + 0, black + 0 }'
}

input="$WORK/affine.png"
through_melt "$input"
read -r zero black < <(pixels "$input" | awk '$4 == 0 { n++; if ($1 + $2 + $3 == 0) b++ } END { print n + 0, b + 0 }')
echo "after MLT's affine: $black of $zero pixels at alpha 0 are black"
[ "$zero" -gt 0 ] && [ "$black" -eq "$zero" ] || fail "the fixture holds no black under alpha 0"

# Choke Matte -6: a spread.
for fill in 0 1; do
    got="$WORK/spread-fill$fill.png"
    through_melt "$got" -filter frei0r.mattrim "Choke Matte=0.2" "Fill Colour=$fill"
    read -r shown black < <(revealed "$input" "$got")
    echo "Fill Colour $fill: $black of $shown revealed pixels are black"
    [ "$shown" -gt 1000 ] || fail "the spread revealed only $shown pixels"
    if [ "$fill" = 0 ]; then
        [ "$black" -eq "$shown" ] || fail "without Fill Colour, $black of $shown revealed are black"
    else
        [ "$black" -eq 0 ] || fail "with Fill Colour, $black of $shown revealed pixels are black"
    fi
done
want="$WORK/command-fill.png"
"$MATTRIM" render "$input" -o "$want" --choke=-6 --fill-colour --depth 8 --edge repeat --quiet ||
    fail "mattrim render --fill-colour failed"
same_pixels "$WORK/spread-fill1.png" "$want"
echo "PASS"
