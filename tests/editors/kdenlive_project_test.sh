#!/usr/bin/env bash
# A project as Kdenlive 22.12 saves it, Mattrim keyframed on a clip, rendered with
# melt: two frames give the pixels of `mattrim render --depth 8` at their Choke Matte.
here="$(dirname "$0")"
source "$here/../frei0r/common.sh"

# Kdenlive writes the project's folder into root; the clip is found from there.
project="$WORK/choked.kdenlive"
sed "s|root=\"[^\"]*\"|root=\"$(dirname "$SAMPLE")\"|" "$here/data/choked.kdenlive" >"$project"
out="$WORK/frames"
rm -rf "$out" && mkdir -p "$out"
melt -quiet "$project" -consumer "avformat:$out/%02d.png" vcodec=png pix_fmt=rgba real_time=0 an=1 \
    </dev/null || fail "melt could not render $project"

# 0.5 at 0 s to 0.99 at 1.96 s, 25 frames a second: Choke Matte 0.2 per frame. The
# image muxer counts from 1.
for frame in 10 35; do
    choke=$(awk "BEGIN { print $frame * 0.2 }")
    echo "frame $frame: mattrim render --choke $choke"
    want="$WORK/command-$frame.png"
    command_render "$SAMPLE" "$want" "$choke" final
    same_pixels "$out/$(printf %02d $((frame + 1))).png" "$want"
done
echo "PASS"
