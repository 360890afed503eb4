#!/usr/bin/env bash
# mattrim.so without Mattrim.lmx beside it: ffmpeg and melt each print the bridge's
# one line, and neither crashes.
source "$(dirname "$0")/common.sh"

input=$(prepare_input)
lonely="$WORK/lonely"
rm -rf "$lonely" && mkdir -p "$lonely"
cp "$FREI0R_DIR/mattrim.so" "$lonely/"
export FREI0R_PATH="$lonely"

# Exactly one line from the bridge, naming the file it looked for.
check_message() {  # PROGRAM STDERR-FILE
    local lines
    lines=$(grep -c '^mattrim frei0r: ' "$2" || true)
    [ "$lines" -eq 1 ] || { cat "$2" >&2; fail "$1: $lines lines from the bridge, not 1"; }
    grep -q "$lonely/Mattrim.lmx" "$2" || { cat "$2" >&2; fail "$1: the line names no file"; }
    grep '^mattrim frei0r: ' "$2"
}

# Exit codes above 128 are deaths by signal.
status=0
ffmpeg -v error -i "$input" -vf "frei0r=filter_name=mattrim:filter_params=0.75|n" \
    -frames:v 1 -update 1 -y "$WORK/missing-ffmpeg.png" 2>"$WORK/ffmpeg.err" || status=$?
[ "$status" -ne 0 ] || fail "ffmpeg succeeded without the effect"
[ "$status" -lt 128 ] || fail "ffmpeg died with status $status"
check_message ffmpeg "$WORK/ffmpeg.err"

status=0
melt -quiet "avformat:$input" out=2 \
    -filter frei0r.mattrim "Choke Matte=0.75" \
    -consumer "avformat:$WORK/missing-melt-%02d.png" vcodec=png pix_fmt=rgba real_time=0 an=1 \
    </dev/null 2>"$WORK/melt.err" || status=$?
[ "$status" -lt 128 ] || fail "melt died with status $status"
check_message melt "$WORK/melt.err"
echo "PASS"
