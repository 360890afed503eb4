#!/usr/bin/env bash
# The README's recipes for the codecs that carry alpha: a clip made in each, through
# the README's chain and encoded by the recipe, keeps the alpha of `mattrim render`
# of its decoded frame, extracted by ffmpeg with the recipe's decoder. VP9's alpha
# is lost (all opaque) without the libvpx decoder named before -i.
source "$(dirname "$0")/common.sh"

chain=$(readme_chain)
[ -n "$chain" ] || fail "no ffmpeg chain with hstack,frei0r= in $readme"
# Rows of the README's table: | codec | file | before -i | after the chain |
recipes=$(grep -E '^\| (ProRes 4444|QuickTime RLE|PNG in MOV|FFV1|VP9) \|' "$readme" | tr -d '`')
[ "$(wc -l <<<"$recipes")" -eq 5 ] || fail "the README lacks a recipe of the five codecs: $recipes"

# One line per pixel of the first frame: its alpha.
alphas() {  # FILE [DECODER OPTION...]
    local file="$1"
    shift
    ffmpeg -nostdin -v error "$@" -i "$file" -vf alphaextract -frames:v 1 -f rawvideo \
        -pix_fmt gray - | od -An -v -tu1 -w1
}
# Mean and largest difference of two alpha lists, in 8-bit steps.
difference() {
    paste -d' ' "$1" "$2" | awk '{ d = $1 - $2; if (d < 0) d = -d; s += d; if (d > m) m = d; n++ }
        END { printf "%.4f %d %d\n", n ? s / n : 255, m, n }'
}

w=$(image_size "$SAMPLE" | cut -d' ' -f1)
n=$((16 - w % 16)) params='0.75|n'
while IFS='|' read -r _ codec ext before after _; do
    codec=$(echo $codec) ext=$(echo $ext)
    read -ra before <<<"$before"
    read -ra after <<<"$after"
    clip="$WORK/clip$ext" out="$WORK/choked$ext"
    ffmpeg -nostdin -v error -y -loop 1 -i "$SAMPLE" -frames:v 3 "${after[@]}" "$clip" ||
        fail "$codec: could not make $clip"
    ffmpeg -nostdin -v error -y "${before[@]}" -i "$clip" -frames:v 1 -pix_fmt rgba -update 1 \
        "$WORK/decoded.png" || fail "$codec: could not decode $clip"
    command_render "$WORK/decoded.png" "$WORK/want.png" 5 final
    ffmpeg -nostdin -v error -y "${before[@]}" -i "$clip" \
        -filter_complex "$(eval "echo \"$chain\"")" "${after[@]}" "$out" ||
        fail "$codec: the recipe failed: ${before[*]} -i $clip ... ${after[*]} $out"
    alphas "$WORK/want.png" >"$WORK/want.alpha"
    alphas "$out" "${before[@]}" >"$WORK/got.alpha"
    read -r mean largest count < <(difference "$WORK/got.alpha" "$WORK/want.alpha")
    echo "$codec ($ext): alpha differs by $mean on average, $largest at most, over $count pixels"
    [ "$count" -eq "$(wc -l <"$WORK/want.alpha")" ] || fail "$codec: $count alpha samples read"
    # Lossy codecs move an edge's alpha a little; a lost alpha is 255 everywhere.
    awk -v m="$mean" -v l="$largest" 'BEGIN { exit !(m < 0.25 && l <= 16) }' ||
        fail "$codec: the alpha did not survive the recipe"
done <<<"$recipes"

# Without its decoder named, ffmpeg's own VP9 decoder drops the alpha.
alphas "$WORK/choked.webm" >"$WORK/plain.alpha" 2>/dev/null || true
read -r mean _ _ < <(difference "$WORK/plain.alpha" "$WORK/want.alpha")
echo "VP9 read without -c:v libvpx-vp9: alpha differs by $mean on average"
awk -v m="$mean" 'BEGIN { exit !(m > 10) }' || fail "VP9 kept its alpha without the decoder"
echo "PASS"
