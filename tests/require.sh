#!/bin/sh
# Runs a test's command when every program it needs is on PATH; else the test fails
# with one line naming the Debian packages to install. A missing program never skips.
#   require.sh PROGRAM:PACKAGE... -- COMMAND [ARG...]
programs=""
packages=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  if ! command -v "${1%%:*}" >/dev/null 2>&1; then
    programs="$programs ${1%%:*}"
    case " $packages " in *" ${1#*:} "*) ;; *) packages="$packages ${1#*:}" ;; esac
  fi
  shift
done
if [ "${1:-}" != "--" ] || [ $# -lt 2 ]; then
  echo "usage: require.sh PROGRAM:PACKAGE... -- COMMAND [ARG...]" >&2
  exit 2
fi
shift
if [ -n "$programs" ]; then
  echo "FAIL: not found:$programs; install the Debian packages:$packages (apt-get install$packages)" >&2
  exit 1
fi
exec "$@"
