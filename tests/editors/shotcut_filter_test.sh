#!/usr/bin/env bash
# Shotcut lists the filter: a scratch copy of its share folder, the filter put in by
# `cmake --install --component shotcut` under that prefix, the bridge on FREI0R_PATH,
# and Shotcut's filter list holds "Alpha Channel: Choke (Mattrim)". Its spinner and
# keyframes take the effect's whole Choke Matte range as `mattrim info` declares it.
here="$(dirname "$0")"
source "$here/../frei0r/common.sh"
source "$here/headless.sh"
source "$here/installed.sh"

# Shotcut finds its share folder beside its program, so both are copied: the program,
# and the share folder as links to the installed one plus our filter.
installed=/usr/share/shotcut
[ -d "$installed/qml/filters" ] || fail "no $installed/qml/filters: apt-get install shotcut"
prefix="$WORK/prefix"
rm -rf "$prefix" && mkdir -p "$prefix/bin" "$prefix/share/shotcut/qml/filters"
cp "$(command -v shotcut)" "$prefix/bin/"
for entry in "$installed"/*; do
    [ "$(basename "$entry")" = qml ] || ln -s "$entry" "$prefix/share/shotcut/"
done
for entry in "$installed"/qml/*; do
    [ "$(basename "$entry")" = filters ] || ln -s "$entry" "$prefix/share/shotcut/qml/"
done
ln -s "$installed"/qml/filters/* "$prefix/share/shotcut/qml/filters/"
install_component shotcut "$prefix"
filter="$prefix/share/shotcut/qml/filters/mattrim"
[ -f "$filter/meta.qml" ] && [ -f "$filter/ui.qml" ] ||
    fail "cmake --install put no meta.qml and ui.qml in $filter"

# The spinner in Choke Matte, the keyframes in frei0r units: 0.5 + Choke Matte / 20.
read -r valid_min valid_max slider_min slider_max < <(choke_range)
[ -n "$slider_max" ] || fail "mattrim info declares no Choke Matte range"
frei0r() { awk -v c="$1" -v w="$slider_max" -v v="$slider_min" 'BEGIN { printf "%g", 0.5 + c / (w - v) }'; }
value_of() { sed -n "s/^ *$1: \(-*[0-9.]*\)$/\1/p" "$2" | head -1; }
for check in "minimumValue ui.qml $valid_min" "maximumValue ui.qml $valid_max" \
    "minimum meta.qml $(frei0r "$valid_min")" "maximum meta.qml $(frei0r "$valid_max")"; do
    read -r field file want <<<"$check"
    got=$(value_of "$field" "$filter/$file")
    [ "$got" = "$want" ] || fail "$file's $field is '$got', not $want"
done

scratch_home "$WORK/home"
export FREI0R_PATH="$FREI0R_DIR"
log="$WORK/shotcut.err"
run_until "$log" 120 'added filter "Alpha Channel: Choke (Mattrim)"' "$prefix/bin/shotcut" ||
    { grep -i mattrim "$log" >&2; fail "Shotcut did not list the filter (log: $log)"; }
if grep -i 'mattrim' "$log" | grep -i -E 'warning|error|not'; then
    fail "Shotcut warned about the filter (log: $log)"
fi
echo "PASS"
