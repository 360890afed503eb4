#!/usr/bin/env bash
# mattrim.so installed as a link, as packages install it: ffmpeg, melt and GStreamer
# load it through the link and the bridge finds Mattrim.lmx beside the file the link
# points to; a link whose target has no Mattrim.lmx takes the one beside the link.
source "$(dirname "$0")/common.sh"
export GST_REGISTRY="$WORK/registry.bin"

input=$(sample_through sample null)
want="$WORK/command.png"
command_render "$input" "$want" 5 final

# A folder holding mattrim.so as a link, and what is beside the file linked to.
layouts=(
    "beside-target $FREI0R_DIR"
    "beside-link $WORK/lonely"
)
rm -rf "$WORK/lonely" && mkdir -p "$WORK/lonely"
cp "$FREI0R_DIR/mattrim.so" "$WORK/lonely/"
for layout in "${layouts[@]}"; do
    read -r name target <<<"$layout"
    folder="$WORK/$name"
    rm -rf "$folder" && mkdir -p "$folder"
    ln -s "$target/mattrim.so" "$folder/mattrim.so"
    [ "$name" = beside-link ] && cp "$FREI0R_DIR/Mattrim.lmx" "$folder/"
    export FREI0R_PATH="$folder"
    echo "$name: $folder/mattrim.so -> $target/mattrim.so"

    got="$WORK/ffmpeg-$name.png"
    ffmpeg -v error -i "$input" -vf "frei0r=filter_name=mattrim:filter_params=0.75|n" \
        -frames:v 1 -update 1 -y "$got" 2>"$WORK/ffmpeg-$name.err" ||
        { cat "$WORK/ffmpeg-$name.err" >&2; fail "$name: ffmpeg could not run the linked filter"; }
    same_pixels "$got" "$want"

    melt -query filter=frei0r.mattrim >"$WORK/melt-$name.txt" 2>&1 </dev/null
    grep -q 'title: Choke Matte' "$WORK/melt-$name.txt" ||
        { cat "$WORK/melt-$name.txt" >&2; fail "$name: melt lists no Choke Matte for the filter"; }

    rm -f "$GST_REGISTRY"
    gst-inspect-1.0 frei0r-filter-mattrim >"$WORK/gst-$name.txt" 2>&1 ||
        fail "$name: GStreamer has no frei0r-filter-mattrim element"
    grep -q 'choke-matte' "$WORK/gst-$name.txt" ||
        fail "$name: GStreamer's element has no choke-matte property"
done
echo "PASS"
