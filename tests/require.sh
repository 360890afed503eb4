#!/bin/sh
# Runs a test's command when every program it needs is on PATH; else the test fails
# with one line naming the Debian package to install. A missing program never skips.
#   require.sh PROGRAM:PACKAGE... -- COMMAND [ARG...]
missing=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  program=${1%%:*}
  package=${1#*:}
  command -v "$program" >/dev/null 2>&1 ||
    missing="$missing $program (install the Debian package $package)"
  shift
done
[ "${1:-}" = "--" ] && [ $# -gt 1 ] || { echo "usage: require.sh PROGRAM:PACKAGE... -- COMMAND" >&2; exit 2; }
shift
if [ -n "$missing" ]; then
  echo "FAIL: not found:$missing; scripts/install-deps.sh installs every group" >&2
  exit 1
fi
exec "$@"
