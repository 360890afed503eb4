#!/bin/sh
# Runs COMMAND with the build's install manifests set aside and put back after it, so
# the installs of a test leave `make uninstall` the record of the user's own.
#   keep_manifests.sh BUILD COMMAND [ARG...]
set -eu
build=$1
shift
aside=$(mktemp -d "$build/install-manifests-aside.XXXXXX")
for manifest in "$build"/install_manifest*.txt; do
  [ ! -e "$manifest" ] || mv "$manifest" "$aside/"
done
status=0
"$@" || status=$?
rm -f "$build"/install_manifest*.txt
for manifest in "$aside"/*; do
  [ ! -e "$manifest" ] || mv "$manifest" "$build/"
done
rmdir "$aside"
exit "$status"
