# The editors' descriptions as `cmake --install` puts them under a prefix, from the
# build CTest runs (BUILD); keep_manifests.sh keeps the build's own manifests.
: "${BUILD:?}"

install_component() {  # COMPONENT PREFIX
    local log="$WORK/install-$1.log"
    cmake --install "$BUILD" --component "$1" --prefix "$2" >"$log" 2>&1 ||
        fail "cmake --install --component $1 failed (log: $log)"
}

# The effect's own Choke Matte range as `mattrim info` declares it ("slider, valid
# -100 to 100, slider -10 to 10"): VALID_MIN VALID_MAX SLIDER_MIN SLIDER_MAX.
choke_range() {
    "$MATTRIM" info | sed -n 's/.*Choke Matte: slider, valid \(-*[0-9.]*\) to \(-*[0-9.]*\), slider \(-*[0-9.]*\) to \(-*[0-9.]*\);.*/\1 \2 \3 \4/p'
}
