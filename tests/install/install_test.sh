#!/bin/sh
# Installs the build under a staging folder with the prefix /usr, as a package build
# does, and checks the files a packager expects: the command in bin, the effect in a
# folder of its own, the frei0r plug-in with its copy of the effect, the editors'
# descriptions where Kdenlive and Shotcut read them, and the Python module with its
# stubs where Debian's python3 looks. The installed command and module must load the
# installed effect.
#   install_test.sh CMAKE SOURCE BUILD STAGE BINDIR EFFECTDIR FREI0RDIR DATADIR PYTHON
#                   PYTHONDIR MODULE
set -eu
cmake=$1 source=$2 build=$3 stage=$4 bindir=$5 effectdir=$6 frei0rdir=$7 datadir=$8
python=$9 pythondir=${10} module=${11}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$stage"
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$stage.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 3 "$stage.log")"

for file in "$bindir/mattrim" "$effectdir/Mattrim.lmx" "$frei0rdir/mattrim.so" \
            "$frei0rdir/Mattrim.lmx" "$pythondir/$module" "$pythondir/mattrim.pyi"; do
  [ -f "$stage$file" ] || fail "nothing installed at $file"
done
[ -x "$stage$bindir/mattrim" ] || fail "$bindir/mattrim is not executable"
cmp -s "$stage$effectdir/Mattrim.lmx" "$stage$frei0rdir/Mattrim.lmx" ||
  fail "the frei0r folder's Mattrim.lmx differs from $effectdir/Mattrim.lmx"
cmp -s "$stage$effectdir/Mattrim.lmx" "$build/Mattrim.lmx" ||
  fail "the installed Mattrim.lmx is not the built one"
for pair in "kdenlive/frei0r_mattrim.xml kdenlive/effects/frei0r_mattrim.xml" \
            "shotcut/mattrim/meta.qml shotcut/qml/filters/mattrim/meta.qml" \
            "shotcut/mattrim/ui.qml shotcut/qml/filters/mattrim/ui.qml"; do
  set -- $pair
  cmp -s "$source/editors/$1" "$stage$datadir/$2" ||
    fail "$datadir/$2 is not installed as editors/$1"
done

# Nothing but the install's own files lets the command find an effect.
info=$(cd / && "$stage$bindir/mattrim" info 2>&1) || fail "installed mattrim info failed: $info"
echo "$info" | grep -q "Mattrim" || fail "installed mattrim info printed no effect: $info"

"$python" -c "import site, sys; sys.exit('$pythondir' not in site.getsitepackages())" ||
  fail "$python does not look in $pythondir"
loaded=$(cd / && PYTHONPATH=$stage$pythondir "$python" -c \
  "import mattrim; print(mattrim.__file__); print(mattrim.Effect().path)" 2>&1) ||
  fail "the installed module failed: $loaded"
[ "$loaded" = "$(printf '%s\n%s' "$stage$pythondir/$module" "$stage$effectdir/Mattrim.lmx")" ] ||
  fail "the installed module did not load the installed effect: $loaded"
echo "PASS"
