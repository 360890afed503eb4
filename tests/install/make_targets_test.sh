#!/usr/bin/env bash
# The Makefile's installs into folders the user names, and `make uninstall`:
# install-frei0r given FREI0R_DIR leaves the build's cache as it was, so a later
# `cmake --install --prefix P` puts the plug-in under P; uninstall removes exactly
# the files the installs put, staged ones with the same DESTDIR, and every other
# file of those folders stays.
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD:?}" "${WORK:?}" "${FREI0R_INSTALL_DIR:?}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$WORK" && mkdir -p "$WORK"
log="$WORK/make.log"
# The build is made already, and is not remade (-o).
run_make() {
    make -s -C "$SOURCE_DIR" -o build -o configure BUILD="$BUILD" "$@" >>"$log" 2>&1 ||
        { tail -5 "$log" >&2; fail "make $* failed (log: $log)"; }
}
# Every file and folder under WORK but the log.
tree() { (cd "$WORK" && find . ! -name make.log | sort); }

# Folders that already hold other software's files.
frei0r="$WORK/home/.frei0r-1/lib"
kdenlive="$WORK/home/.local/share/kdenlive/effects"
shotcut="$WORK/shotcut/share/shotcut"
mkdir -p "$frei0r" "$kdenlive" "$shotcut/qml/filters/stock"
for file in "$frei0r/stock.so" "$kdenlive/stock.xml" "$shotcut/qml/filters/stock/meta.qml"; do
    echo "not ours" >"$file"
done
before=$(tree)

run_make install-frei0r FREI0R_DIR="$frei0r"
cached=$(sed -n 's/^MATTRIM_FREI0R_INSTALL_DIR:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
[ "$cached" = "$FREI0R_INSTALL_DIR" ] ||
    fail "make install-frei0r left MATTRIM_FREI0R_INSTALL_DIR=$cached in the cache"
# Its manifest waits while a staged install is made and removed.
mv "$BUILD/install_manifest_frei0r_folder.txt" "$WORK/"

stage="$WORK/stage"
case "$FREI0R_INSTALL_DIR" in
    /*) plugin="$stage$FREI0R_INSTALL_DIR/mattrim.so" ;;
    *) plugin="$stage/opt/mattrim/$FREI0R_INSTALL_DIR/mattrim.so" ;;
esac
DESTDIR="$stage" cmake --install "$BUILD" --prefix /opt/mattrim >>"$log" 2>&1 ||
    fail "cmake --install failed (log: $log)"
[ -f "$plugin" ] || fail "cmake --install --prefix put no mattrim.so at ${plugin#"$stage"}"
staged=$(find "$stage" -type f | wc -l)
DESTDIR="$stage" run_make uninstall
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "DESTDIR=STAGE make uninstall left $left"
echo "staged install: $staged files, all removed"
rm -rf "$stage"

mv "$WORK/install_manifest_frei0r_folder.txt" "$BUILD/"
run_make install-kdenlive KDENLIVE_DIR="$kdenlive"
run_make install-shotcut SHOTCUT_SHARE="$shotcut"
for pair in "frei0r/mattrim.so $frei0r/mattrim.so" "Mattrim.lmx $frei0r/Mattrim.lmx"; do
    read -r built installed <<<"$pair"
    cmp -s "$BUILD/$built" "$installed" || fail "$installed is not the built $built"
done
for pair in "kdenlive/frei0r_mattrim.xml $kdenlive/frei0r_mattrim.xml" \
    "shotcut/mattrim/meta.qml $shotcut/qml/filters/mattrim/meta.qml" \
    "shotcut/mattrim/ui.qml $shotcut/qml/filters/mattrim/ui.qml"; do
    read -r shipped installed <<<"$pair"
    cmp -s "$SOURCE_DIR/editors/$shipped" "$installed" || fail "$installed is not editors/$shipped"
done

run_make uninstall
after=$(tree)
[ "$after" = "$before" ] || fail "make uninstall did not leave the folders as they were:
$(diff <(echo "$before") <(echo "$after"))"
grep -q 'not ours' "$frei0r/stock.so" || fail "make uninstall changed another file"
run_make uninstall
tail -1 "$log" | grep -q 'nothing to remove' || fail "a second make uninstall found something"
echo "PASS"
