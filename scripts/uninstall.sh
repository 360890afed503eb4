#!/usr/bin/env bash
# Removes what the installs from a build folder put, as the manifests cmake --install
# leaves there list it: each file (links too), then a folder named mattrim that this
# leaves empty (the install made it); the manifests go last. A file already gone is
# named and passed over. The manifests list paths without DESTDIR: a staged install
# is removed with the same DESTDIR. Usage: [DESTDIR=STAGE] uninstall.sh BUILD
set -euo pipefail
build=${1:?usage: uninstall.sh BUILD}

shopt -s nullglob
manifests=("$build"/install_manifest*.txt)
if [ ${#manifests[@]} -eq 0 ]; then
  echo "uninstall: nothing to remove: no install_manifest*.txt in $build"
  exit 0
fi
for manifest in "${manifests[@]}"; do
  # The last line has no line break.
  while IFS= read -r listed || [ -n "$listed" ]; do
    [ -n "$listed" ] || continue
    file=$(realpath -m -s -- "${DESTDIR:-}$listed")
    if [ -e "$file" ] || [ -L "$file" ]; then
      rm -f -- "$file"
      echo "uninstall: removed $file"
      folder=$(dirname -- "$file")
      if [ "$(basename -- "$folder")" = mattrim ] && rmdir -- "$folder" 2>/dev/null; then
        echo "uninstall: removed $folder/"
      fi
    else
      echo "uninstall: already gone: $file"
    fi
  done <"$manifest"
  rm -f -- "$manifest"
done
