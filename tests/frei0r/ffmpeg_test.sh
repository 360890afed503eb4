#!/usr/bin/env bash
# ffmpeg's frei0r filter running mattrim.so gives the pixels of `mattrim render --depth 8`.
source "$(dirname "$0")/common.sh"

input=$(prepare_input)

# frei0r Choke Matte, Matte View (y/n), and what the command is given for them.
cases=(
    "0.5 n 0 final"
    "0.75 n 5 final"
    "0.2 n -6 final"
    "0.61735 n 2.347 final"
    "1 y 10 matte"
    "0.3 y -4 matte"
)
for c in "${cases[@]}"; do
    read -r p b choke view <<<"$c"
    echo "Choke Matte $p, Matte View $b: mattrim render --choke $choke --view $view"
    got="$WORK/ffmpeg-$choke-$view.png"
    want="$WORK/command-$choke-$view.png"
    ffmpeg -v error -i "$input" -vf "frei0r=filter_name=mattrim:filter_params=$p|$b" \
        -frames:v 1 -update 1 -y "$got" || fail "ffmpeg failed for $p|$b"
    command_render "$input" "$want" "$choke" "$view"
    same_pixels "$got" "$want"
done
echo "PASS"
