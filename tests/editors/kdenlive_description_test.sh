#!/usr/bin/env bash
# Kdenlive reads the installed description: with it in the user's effect folder,
# Kdenlive opens a project holding the effect, takes Choke Matte as a keyframed
# parameter and loads both keyframes, sets Picture Width to the project's width, and
# says nothing against the effect.
here="$(dirname "$0")"
source "$here/../frei0r/common.sh"
source "$here/headless.sh"
: "${SOURCE_DIR:?}"

scratch_home "$WORK/home"
mkdir -p "$XDG_DATA_HOME/kdenlive/effects"
cp "$SOURCE_DIR/editors/kdenlive/frei0r_mattrim.xml" "$XDG_DATA_HOME/kdenlive/effects/"
# Without its Picture Width, which only the description can give it.
project="$WORK/choked.kdenlive"
sed -e "s|root=\"[^\"]*\"|root=\"$(dirname "$SAMPLE")\"|" -e '/<property name="2">/d' \
    "$here/data/choked.kdenlive" >"$project"

log="$WORK/kdenlive.err"
# The last keyframe's line comes once the effect stack of the clip is built.
run_until "$log" 120 'ADD keyframe 49 QVariant(double, 0.99)' kdenlive "$project" ||
    { tail -20 "$log" >&2; fail "Kdenlive did not load the effect's keyframes (log: $log)"; }

# Without a description Kdenlive shows a plain slider and builds no keyframes.
grep -q 'END parsing of  "frei0r.mattrim" . Number of found parameters 2' "$log" ||
    fail "Kdenlive did not find the effect's two shown parameters (log: $log)"
grep -q 'SET EFFECT PARAM:  "2"  =  640$' "$log" ||
    fail "Kdenlive did not set Picture Width to the project's 640 (log: $log)"
grep -q 'ADD keyframe 0 QVariant(double, 0.5)' "$log" ||
    fail "Kdenlive did not load the first keyframe (log: $log)"
if grep -i 'mattrim' "$log" | grep -i -E 'not available|warning|error|invalid|unknown'; then
    fail "Kdenlive warned about the effect (log: $log)"
fi
echo "PASS"
