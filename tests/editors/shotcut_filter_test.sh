#!/usr/bin/env bash
# Shotcut lists the filter: a scratch copy of its share folder with editors/shotcut
# added, the bridge on FREI0R_PATH, and Shotcut's filter list holds "Alpha Channel:
# Choke (Mattrim)".
here="$(dirname "$0")"
source "$here/../frei0r/common.sh"
source "$here/headless.sh"
: "${SOURCE_DIR:?}"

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
cp -r "$SOURCE_DIR/editors/shotcut/mattrim" "$prefix/share/shotcut/qml/filters/"

scratch_home "$WORK/home"
export FREI0R_PATH="$FREI0R_DIR"
log="$WORK/shotcut.err"
run_until "$log" 120 'added filter "Alpha Channel: Choke (Mattrim)"' "$prefix/bin/shotcut" ||
    { grep -i mattrim "$log" >&2; fail "Shotcut did not list the filter (log: $log)"; }
if grep -i 'mattrim' "$log" | grep -i -E 'warning|error|not'; then
    fail "Shotcut warned about the filter (log: $log)"
fi
echo "PASS"
