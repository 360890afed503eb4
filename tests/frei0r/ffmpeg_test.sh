#!/usr/bin/env bash
# ffmpeg's frei0r filter running mattrim.so, through the README's chain for any frame
# width, gives the pixels of `mattrim render --depth 8`. ffmpeg 5.1 hands frei0r rows
# padded to 64 bytes as if they were packed; the chain widens the frame to a multiple
# of 16 pixels by repeating its last column, and crops back.
source "$(dirname "$0")/common.sh"
readme="$(dirname "$0")/../../README.md"

# The chain as the README gives it, with $w, $n and $params left to fill in.
chain=$(grep -o '"\[0:v\]format=rgba,split.*hstack,frei0r=[^"]*"' "$readme" | head -1 | tr -d '"')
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
# frei0r Choke Matte, Matte View (y/n), and what the command is given for them.
cases=(
    "0.75 n 5 final"
    "0.2 n -6 final"
    "0.61735 n 2.347 final"
    "1 y 10 matte"
    "0.3 y -4 matte"
)
for i in "${inputs[@]}"; do
    read -r w filter <<<"$i"
    input=$(sample_through "w$w" "$filter")
    n=$((16 - w % 16))
    for c in "${cases[@]}"; do
        read -r p b choke view <<<"$c"
        echo "width $w, Choke Matte $p, Matte View $b: mattrim render --choke $choke --view $view"
        got="$WORK/ffmpeg-$w-$choke-$view.png"
        want="$WORK/command-$w-$choke-$view.png"
        params="$p|$b"
        ffmpeg -v error -i "$input" -filter_complex "$(eval "echo \"$chain\"")" \
            -frames:v 1 -update 1 -y "$got" || fail "ffmpeg failed for width $w, $params"
        command_render "$input" "$want" "$choke" "$view"
        same_pixels "$got" "$want"
    done
done
echo "PASS"
