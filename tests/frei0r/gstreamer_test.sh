#!/usr/bin/env bash
# GStreamer's frei0r element running mattrim.so on PNG frames gives the pixels of
# `mattrim render --depth 8`, at sizes whose rows are not a multiple of 16 pixels too.
source "$(dirname "$0")/common.sh"
# The element registry is a cache that would otherwise land in the home folder.
export GST_REGISTRY="$WORK/registry.bin"
gst-inspect-1.0 frei0r-filter-mattrim >/dev/null 2>&1 ||
    fail "GStreamer has no frei0r-filter-mattrim: apt-get install gstreamer1.0-plugins-bad gstreamer1.0-plugins-good"

# Choke Matte, Matte View and Fill Colour as the element takes them, and the
# command's values.
cases=(
    "0.75 false false 5 final"
    "0.2 true false -6 matte"
    "0.2 false true -6 final --fill-colour"
)
for size in 641x321 100x100 33x17; do
    input=$(sample_through "$size" "scale=${size/x/:}")
    for c in "${cases[@]}"; do
        read -r p b f choke view options <<<"$c"
        echo "$size, choke-matte=$p matte-view=$b fill-colour=$f:" \
            "mattrim render --choke $choke --view $view $options"
        got="$WORK/gst-$size-$choke-$view$options.png"
        want="$WORK/command-$size-$choke-$view$options.png"
        gst-launch-1.0 -q filesrc location="$input" ! pngdec \
            ! frei0r-filter-mattrim choke-matte="$p" matte-view="$b" fill-colour="$f" \
            ! pngenc ! filesink location="$got" || fail "gst-launch-1.0 failed for $size $p $b $f"
        # shellcheck disable=SC2086 # no option, or one word
        command_render "$input" "$want" "$choke" "$view" $options
        same_pixels "$got" "$want"
    done
done
echo "PASS"
