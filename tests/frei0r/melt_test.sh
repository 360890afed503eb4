#!/usr/bin/env bash
# melt renders a clip with a keyframed Choke Matte through mattrim.so, and single
# frames of it give the pixels of `mattrim render --depth 8` at that frame's value.
source "$(dirname "$0")/common.sh"

input=$(prepare_input)
read -r width height < <(image_size "$input")

# The sample's own size, square pixels, progressive: nothing for MLT to rescale.
profile="$WORK/profile"
cat >"$profile" <<PROFILE
description=Mattrim test, ${width}x${height}
frame_rate_num=25
frame_rate_den=1
width=$width
height=$height
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$width
display_aspect_den=$height
colorspace=709
PROFILE

# Choke Matte runs from 0.5 at frame 0 to 0.95 at frame 9: frame k is a choke of k.
frames=10
for view in 0 1; do
    [ "$view" = 1 ] && view_name=matte || view_name=final
    out="$WORK/melt-$view_name"
    rm -rf "$out" && mkdir -p "$out"
    melt -quiet -profile "$profile" "avformat:$input" out=$((frames - 1)) \
        -filter frei0r.mattrim "Choke Matte=0=0.5;9=0.95" "Matte View=$view" \
        -consumer "avformat:$out/%02d.png" vcodec=png pix_fmt=rgba real_time=0 an=1 \
        </dev/null || fail "melt failed ($view_name view)"
    written=$(find "$out" -name '*.png' | wc -l)
    [ "$written" -eq "$frames" ] || fail "melt wrote $written frames of $frames ($view_name view)"

    # The image muxer counts from 1.
    for k in 3 6; do
        echo "frame $k, $view_name view: mattrim render --choke $k --view $view_name"
        want="$WORK/command-$k-$view_name.png"
        command_render "$input" "$want" "$k" "$view_name"
        same_pixels "$out/$(printf %02d $((k + 1))).png" "$want"
    done
done

# The same clip kept as an MLT project, the way Kdenlive and Shotcut open it.
project="$WORK/choked.mlt"
melt -quiet -profile "$profile" "avformat:$input" out=$((frames - 1)) \
    -filter frei0r.mattrim "Choke Matte=0=0.5;9=0.95" "Matte View=0" \
    -consumer "xml:$project" </dev/null || fail "melt could not write $project"
out="$WORK/melt-project"
rm -rf "$out" && mkdir -p "$out"
melt -quiet "$project" -consumer "avformat:$out/%02d.png" vcodec=png pix_fmt=rgba real_time=0 an=1 \
    </dev/null || fail "melt could not render $project"
echo "frame 6 of $project"
same_pixels "$out/07.png" "$WORK/command-6-final.png"
echo "PASS"
