#!/usr/bin/env bash
# A project as Kdenlive 22.12 saves it, Mattrim keyframed on a clip, rendered with
# melt: two frames give the pixels of `mattrim render --depth 8` at their Choke Matte,
# and a half-size preview chokes as the host's half-size proxy does.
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
# The editors' previews: the consumer's scale hands the filter half-size frames. MLT
# scales the clip with its own filter, not the host's area filter, so the frames are
# not the proxy's to the pixel: the mean alpha is compared. Choked as a frame of its
# own, the preview's mean alpha is 0.183 against the proxy's 0.198.
preview="$WORK/preview"
rm -rf "$preview" && mkdir -p "$preview"
melt -quiet "$project" -consumer "avformat:$preview/%02d.png" vcodec=png pix_fmt=rgba real_time=0 \
    an=1 scale=0.5 </dev/null || fail "melt could not render $project at half size"
proxy="$WORK/proxy-25.png"
"$MATTRIM" render "$SAMPLE" -o "$proxy" --choke 5 --depth 8 --edge repeat --downsample 1/2 --quiet ||
    fail "mattrim render --downsample 1/2 failed"
mean_alpha() { oiiotool "$1" --ch A --printstats | awk '/Stats Avg/ { print $3 }'; }
got=$(mean_alpha "$preview/26.png")
want=$(mean_alpha "$proxy")
echo "half-size preview at frame 25: mean alpha $got, the host's proxy $want"
awk "BEGIN { d = $got - $want; exit !(d < 0.003 && d > -0.003) }" ||
    fail "the half-size preview's mean alpha $got is not within 0.003 of the proxy's $want"
echo "PASS"
