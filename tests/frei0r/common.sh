# Shared by the frei0r and editor end-to-end tests: the input frames and the pixel
# comparison. CTest sets MATTRIM, FREI0R_DIR, SAMPLE and WORK.
set -euo pipefail
: "${MATTRIM:?}" "${FREI0R_DIR:?}" "${SAMPLE:?}" "${WORK:?}"
mkdir -p "$WORK"
export FREI0R_PATH="$FREI0R_DIR"
unset MATTRIM_PLUGIN  # the bridge finds Mattrim.lmx beside itself

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

readme="$(dirname "${BASH_SOURCE[0]}")/../../README.md"

# The README's ffmpeg chain, with $w, $n and $params left to fill in.
readme_chain() {
    grep -o '"\[0:v\]format=rgba,split.*hstack,frei0r=[^"]*"' "$readme" | head -1 | tr -d '"'
}

# The sample through an ffmpeg filter (null: as it is), as 8-bit straight RGBA.
sample_through() {  # NAME FILTER
    local input="$WORK/input-$1.png"
    [ -f "$SAMPLE" ] || fail "no sample image at $SAMPLE"
    ffmpeg -v error -i "$SAMPLE" -vf "$2,format=rgba" -frames:v 1 -update 1 -y "$input" ||
        fail "could not make $input with $2"
    echo "$input"
}

prepare_input() { sample_through sample null; }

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

# The command's render of the input at a Choke Matte and view, at 8 bits, with the
# picture going on past its edge as the bridge has it.
command_render() {  # INPUT OUTPUT CHOKE VIEW [OPTION...]
    "$MATTRIM" render "$1" -o "$2" --choke="$3" --view "$4" --depth 8 --edge repeat --quiet \
        "${@:5}" || fail "mattrim render --choke $3 --view $4 ${*:5} failed"
}
