# Desktop programs run headless for the editor tests: a scratch home in WORK, an X
# server of their own (Xvfb) and a session bus, ended together. Needs xvfb-run,
# xauth and dbus-run-session.

# Everything the programs keep (settings, caches, temporary files) stays in WORK.
scratch_home() {  # FOLDER
    rm -rf "$1" && mkdir -p "$1/run" "$1/tmp" && chmod 700 "$1/run"
    export HOME="$1" XDG_DATA_HOME="$1/.local/share" XDG_CONFIG_HOME="$1/.config"
    export XDG_CACHE_HOME="$1/.cache" XDG_RUNTIME_DIR="$1/run" TMPDIR="$1/tmp"
}

# Runs PROGRAM until its standard error holds a line matching PATTERN or SECONDS
# pass, then ends its whole session. Succeeds when the line came.
run_until() {  # ERROR-LOG SECONDS PATTERN PROGRAM [ARG...]
    local log="$1" seconds="$2" pattern="$3"
    shift 3
    # Its own process group, so the bus, the X server and the program end together.
    setsid dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$@" \
        >"$log.out" 2>"$log" </dev/null &
    local session=$! waited=0
    until grep -q -- "$pattern" "$log"; do
        kill -0 "$session" 2>/dev/null && [ "$waited" -lt "$seconds" ] || break
        sleep 1
        waited=$((waited + 1))
    done
    kill -- "-$session" 2>/dev/null || true
    sleep 2
    kill -KILL -- "-$session" 2>/dev/null || true
    wait "$session" 2>/dev/null || true
    grep -q -- "$pattern" "$log"
}
