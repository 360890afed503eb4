# Shared by the frei0r and editor end-to-end tests: the input frames, the pixel
# comparison. CTest sets MATTRIM, FREI0R_DIR,
# SAMPLE and WORK.
set -euo pipefail
: "${MATTRIM:?}" "${FREI0R_DIR:?}" "${SAMPLE:?}" "${WORK:?}"
mkdir -p "$WORK"
export FREI0R_PATH="$FREI0R_DIR"
unset MATTRIM_PLUGIN  # the bridge finds Mattrim.lmx beside itself

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The sample as 8-bit straight RGBA, cut to a width that is a multiple of 16 pixels:
# ffmpeg's frei0r filter hands over padded rows as if they were packed.
prepare_input() {
    local input="$WORK/input.png"
    [ -f "$SAMPLE" ] || fail "no sample image at $SAMPLE"
    ffmpeg -v error -i "$SAMPLE" \
        -vf "crop=floor(iw/16)*16:ih:0:0,format=rgba" -frames:v 1 -update 1 -y "$input"
    echo "$input"
}

# The sample scaled to WIDTH x HEIGHT, 8-bit straight RGBA.
sized_input() {  # WIDTH HEIGHT
    local input="$WORK/input-$1x$2.png"
    ffmpeg -v error -i "$SAMPLE" -vf "scale=$1:$2,format=rgba" -frames:v 1 -update 1 -y "$input" ||
        fail "could not scale the sample to $1x$2"
    echo "$input"
}

image_size() {  # prints WIDTH HEIGHT
    ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1" |
        tr ',' ' '
}

# Every channel of every pixel equal.
same_pixels() {
    local got="$1" want="$2" report
    if ! report=$(idiff "$got" "$want" 2>&1); then
        echo "$report" >&2
        fail "$got differs from $want"
    fi
}

# The command's render of the input at a Choke Matte and view, at 8 bits.
command_render() {  # INPUT OUTPUT CHOKE VIEW
    "$MATTRIM" render "$1" -o "$2" --choke="$3" --view "$4" --depth 8 --quiet ||
        fail "mattrim render --choke $3 --view $4 failed"
}
