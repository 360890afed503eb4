#!/usr/bin/env bash
# Kdenlive reads the description `cmake --install` puts under a prefix: with that
# prefix's share folder among its data folders, Kdenlive opens a project holding the
# effect, takes Choke Matte as a keyframed parameter and loads both keyframes, shows
# Matte View and Fill Colour, sets Picture Width to the project's width, and says
# nothing against the effect. The description reaches the effect's whole Choke Matte
# range as `mattrim info` declares it, and Kdenlive 22.12, which searches effect names
# (not descriptions), finds it by the words users try.
here="$(dirname "$0")"
source "$here/../frei0r/common.sh"
source "$here/headless.sh"
source "$here/installed.sh"
: "${SOURCE_DIR:?}"

scratch_home "$WORK/home"
prefix="$WORK/prefix"
install_component kdenlive "$prefix"
description="$prefix/share/kdenlive/effects/frei0r_mattrim.xml"
[ -f "$description" ] || fail "cmake --install put no description at $description"
export XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"

# An attribute of the Choke Matte parameter, and the effect's name.
choke_attribute() { grep -o "<parameter [^>]*name=\"0\"[^>]*>" "$description" | grep -o " $1=\"[^\"]*\"" | cut -d'"' -f2; }
name=$(sed -n 's|^ *<name>\(.*\)</name>$|\1|p' "$description" | head -1)
read -r valid_min valid_max slider_min slider_max < <(choke_range)
[ -n "$slider_max" ] || fail "mattrim info declares no Choke Matte range"
# Shown = factor x frei0r value = factor x (0.5 + Choke Matte / slider width).
factor=$(choke_attribute factor)
shown() { awk -v f="$factor" -v c="$1" -v w="$slider_max" -v v="$slider_min" 'BEGIN { printf "%g", f * (0.5 + c / (w - v)) }'; }
for pair in "min $valid_min" "max $valid_max" "visualmin $slider_min" "visualmax $slider_max"; do
    read -r attribute choke <<<"$pair"
    got=$(choke_attribute "$attribute")
    [ "$got" = "$(shown "$choke")" ] ||
        fail "Choke Matte's $attribute is '$got', not $(shown "$choke") (Choke Matte $choke)"
done
for word in choke shrink alpha matte; do
    grep -qi "$word" <<<"$name" || fail "Kdenlive's search for '$word' does not find '$name'"
done
echo "'$name': Choke Matte $valid_min to $valid_max typed, $slider_min to $slider_max on the slider"

# Without its Picture Width, which only the description can give it.
project="$WORK/choked.kdenlive"
sed -e "s|root=\"[^\"]*\"|root=\"$(dirname "$SAMPLE")\"|" -e '/<property name="2">/d' \
    "$here/data/choked.kdenlive" >"$project"

log="$WORK/kdenlive.err"
# The last keyframe's line comes once the effect stack of the clip is built.
run_until "$log" 120 'ADD keyframe 49 QVariant(double, 0.99)' kdenlive "$project" ||
    { tail -20 "$log" >&2; fail "Kdenlive did not load the effect's keyframes (log: $log)"; }

# Without a description Kdenlive shows a plain slider and builds no keyframes.
grep -q 'END parsing of  "frei0r.mattrim" . Number of found parameters 3' "$log" ||
    fail "Kdenlive did not find the effect's three shown parameters (log: $log)"
grep -q 'SET EFFECT PARAM:  "2"  =  640$' "$log" ||
    fail "Kdenlive did not set Picture Width to the project's 640 (log: $log)"
grep -q 'ADD keyframe 0 QVariant(double, 0.5)' "$log" ||
    fail "Kdenlive did not load the first keyframe (log: $log)"
if grep -i 'mattrim' "$log" | grep -i -E 'not available|warning|error|invalid|unknown'; then
    fail "Kdenlive warned about the effect (log: $log)"
fi
echo "PASS"
