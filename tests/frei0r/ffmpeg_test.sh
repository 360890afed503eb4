#!/usr/bin/env bash
# ffmpeg's frei0r filter running mattrim.so, through the README's chain for any frame
# width, gives the pixels of `mattrim render --depth 8`. ffmpeg 5.1 hands frei0r rows
# padded to 64 bytes as if they were packed; the chain widens the frame to a multiple
# of 16 pixels by repeating its last column, and crops back.
source "$(dirname "$0")/common.sh"

chain=$(readme_chain)
[ -n "$chain" ] || fail "no ffmpeg chain with hstack,frei0r= in $readme"
echo "chain: $chain"

# Frames whose right edge cuts through the picture, widths not a multiple of 16
# (641, 100, 33) and one that is (640: 16 columns added).
inputs=(
    "641 scale=1282:642,crop=641:321:320:0"
    "100 crop=100:ih:170:0"
    "33 crop=33:17:180:40"
    "640 null"
)
# The frei0r parameters (Choke Matte, Matte View as y/n, Picture Width, Fill Colour),
# and what the command is given for them; 5.5 is past the slider's 1, at +100.
cases=(
    "0.75|n 5 final"
    "0.2|n -6 final"
    "0.61735|n 2.347 final"
    "1|y 10 matte"
    "0.3|y -4 matte"
    "5.5|n|0|n 100 final"
)
for i in "${inputs[@]}"; do
    read -r w filter <<<"$i"
    input=$(sample_through "w$w" "$filter")
    n=$((16 - w % 16))
    for c in "${cases[@]}"; do
        read -r params choke view <<<"$c"
        echo "width $w, $params: mattrim render --choke $choke --view $view"
        got="$WORK/ffmpeg-$w-$choke-$view.png"
        want="$WORK/command-$w-$choke-$view.png"
        ffmpeg -v error -i "$input" -filter_complex "$(eval "echo \"$chain\"")" \
            -frames:v 1 -update 1 -y "$got" || fail "ffmpeg failed for width $w, $params"
        command_render "$input" "$want" "$choke" "$view"
        same_pixels "$got" "$want"
    done
done

# Fill Colour fills from the whole frame, the chain's added columns too, so it is
# checked with the plain filter at a width that needs none.
input=$(sample_through w640 null)
echo "width 640, 0.2|n|0|y, the plain filter: mattrim render --choke -6 --fill-colour"
ffmpeg -v error -i "$input" -vf "frei0r=filter_name=mattrim:filter_params=0.2|n|0|y" \
    -frames:v 1 -update 1 -y "$WORK/ffmpeg-fill.png" || fail "ffmpeg failed with Fill Colour"
command_render "$input" "$WORK/command-fill.png" -6 final --fill-colour
same_pixels "$WORK/ffmpeg-fill.png" "$WORK/command-fill.png"
echo "PASS"
