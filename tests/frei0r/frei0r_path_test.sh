#!/usr/bin/env bash
# The README's FREI0R_PATH adds the bridge's folder to the ones frei0r hosts search by
# default: melt and GStreamer list every stock frei0r filter and the bridge's too.
source "$(dirname "$0")/common.sh"
export GST_REGISTRY="$WORK/registry.bin"

line=$(grep -E '^export FREI0R_PATH=' "$readme" | head -1)
[ -n "$line" ] || fail "no 'export FREI0R_PATH=' line in $readme"
echo "README: $line"

# A home of its own, so a user's ~/.frei0r-1/lib counts the same in both runs.
export HOME="$WORK/home"
mkdir -p "$HOME"
counts() {  # prints melt's frei0r filters and GStreamer's frei0r elements
    rm -f "$GST_REGISTRY"
    echo "$(melt -query filters 2>/dev/null </dev/null | grep -c '^ *- frei0r\.')" \
        "$(gst-inspect-1.0 2>/dev/null | grep -c '^frei0r:')"
}
unset FREI0R_PATH
read -r melt_stock gst_stock < <(counts)
[ "$melt_stock" -gt 0 ] && [ "$gst_stock" -gt 0 ] ||
    fail "no stock frei0r filters (melt $melt_stock, GStreamer $gst_stock): apt-get install frei0r-plugins"

# The README's line run where its $PWD/build is this build.
mkdir -p "$WORK/checkout"
ln -sfn "$(dirname "$FREI0R_DIR")" "$WORK/checkout/build"
cd "$WORK/checkout"
eval "$line"
read -r melt_ours gst_ours < <(counts)
echo "melt: $melt_stock stock frei0r filters, $melt_ours with it; GStreamer: $gst_stock, $gst_ours"
[ "$melt_ours" -eq $((melt_stock + 1)) ] || fail "melt lists $melt_ours frei0r filters, not $((melt_stock + 1))"
[ "$gst_ours" -eq $((gst_stock + 1)) ] || fail "GStreamer lists $gst_ours frei0r elements, not $((gst_stock + 1))"
ours=$(melt -query filters 2>/dev/null </dev/null | grep -c '^ *- frei0r\.mattrim$' || true)
[ "$ours" -eq 1 ] || fail "melt lists frei0r.mattrim $ours times, not once"
echo "PASS"
