#!/usr/bin/env bash
# Runs the two commands as a new user would, on a fresh machine: a minimal Debian 12
# root made with mmdebstrap from this machine's package mirror, a clean clone of HEAD
# copied into it, then `make demo`, `make demo` again (a second run must be quick) and
# `make test`, each inside the root with chroot, as root. Prints each one's status and
# time; the exit status is 0 only if all passed.
#
#   scripts/fresh-check.sh [--clean] [--keep]
#     --clean  make the cached Debian root anew (by default its tarball is reused)
#     --keep   leave the root in DIR/root after the run, to look inside
#
# DIR is $MATTRIM_FRESH_DIR (default /var/tmp/mattrim-fresh): the root's tarball, the
# root of the last run, the logs and the contact sheet the demo made. JOBS (default 8)
# goes to make. Needs root and mmdebstrap. Committed work only: the clone is HEAD.
set -euo pipefail

# One block, read whole before it runs: editing this file during a run changes nothing.
{
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${MATTRIM_FRESH_DIR:-/var/tmp/mattrim-fresh}
jobs=${JOBS:-8}
tarball=$dir/bookworm.tar
root=$dir/root
logs=$dir/logs
clean=0
keep=0

for arg in "$@"; do
  case "$arg" in
    --clean) clean=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--clean] [--keep]" >&2; exit 2 ;;
  esac
done

[ "$(id -u)" -eq 0 ] || { echo "fresh-check: run as root (chroot and mounts)" >&2; exit 1; }
command -v mmdebstrap >/dev/null ||
  { echo "fresh-check: mmdebstrap not found: apt-get install mmdebstrap" >&2; exit 1; }

# Mount points of the root that are still mounted, the root itself included, deepest
# first.
mounts_under_root() {
  findmnt -rn -o TARGET | awk -v r="$root" '$0 == r || index($0, r "/") == 1' | sort -ru
}

unmount_root() {
  local target
  for target in $(mounts_under_root); do
    umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
  done
}

# Never removes a root that still has a mount in it: that would reach the host's /dev.
remove_root() {
  unmount_root
  if [ -n "$(mounts_under_root)" ]; then
    echo "fresh-check: $root still has mounts; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
}

finish() {
  if [ "$keep" -eq 1 ]; then
    unmount_root
    echo "fresh-check: root kept in $root"
  else
    remove_root
  fi
}

mkdir -p "$dir"
[ -d "$root" ] && remove_root
rm -rf "$logs"
mkdir -p "$logs"

if [ "$clean" -eq 1 ] || [ ! -f "$tarball" ]; then
  # The machine's own sources (mmdebstrap pastes each file into the root's sources).
  sources=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && grep -q '^[^#]' "$f" && sources+=("$f")
  done
  [ ${#sources[@]} -gt 0 ] || { echo "fresh-check: no apt sources on this machine" >&2; exit 1; }
  echo "fresh-check: making a Debian 12 root from ${sources[*]}"
  # Priority important is what a minimal Debian install has; make is the one command
  # a user needs before the Makefile can install the rest. A mirror that serves a
  # snapshot has Release files past their date, so apt inside must not insist on it.
  mmdebstrap --variant=important --include=make --format=tar \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    bookworm "$tarball.part" "${sources[@]}" >"$logs/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$logs/mmdebstrap.log" >&2; echo "fresh-check: mmdebstrap failed" >&2; exit 1; }
  mv "$tarball.part" "$tarball"
fi

mkdir -p "$root"
trap finish EXIT
# The root a mount point of its own, as / is on a machine: a test that starts a mount
# namespace (unshare --mount-proc) makes / private there, which needs a mount.
mount --bind "$root" "$root"
tar -xf "$tarball" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The machine's trusted certificates go along with its name servers: where the package
# registries are reached through a proxy of the site's, npm inside must trust it too.
mkdir -p "$root/etc/ssl"
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/host-ca.crt"

commit=$(git -C "$repo" rev-parse HEAD)
git clone --quiet --no-checkout "$repo" "$root/root/mattrim"
git -C "$root/root/mattrim" checkout --quiet --detach "$commit"
echo "fresh-check: clone of $commit in $root/root/mattrim"

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"

# One make target in the root, with a clean environment; prints its status and time.
failed=0
step() {  # LOG-NAME TARGET
  local name=$1 target=$2 start status=0 seconds
  start=$(date +%s)
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb JOBS="$jobs" \
    NODE_EXTRA_CA_CERTS=/etc/ssl/host-ca.crt \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/mattrim && make $target" </dev/null >"$logs/$name.log" 2>&1 || status=$?
  seconds=$(($(date +%s) - start))
  if [ "$status" -eq 0 ]; then
    printf 'fresh-check: %-16s passed in %dm%02ds\n' "make $target" $((seconds / 60)) $((seconds % 60))
  else
    failed=1
    tail -n 40 "$logs/$name.log" >&2
    printf 'fresh-check: %-16s FAILED (status %d) in %dm%02ds; log: %s\n' "make $target" "$status" \
      $((seconds / 60)) $((seconds % 60)) "$logs/$name.log"
  fi
}

step demo demo
sheet=$root/root/mattrim/out/contact-sheet.png
if [ -f "$sheet" ]; then
  cp "$sheet" "$dir/contact-sheet.png"
  echo "fresh-check: the demo's contact sheet: $dir/contact-sheet.png"
else
  failed=1
  echo "fresh-check: make demo left no out/contact-sheet.png" >&2
fi
step demo-again demo
step test test
exit "$failed"
}
