#!/usr/bin/env bash
# Runs CI (.ci/run) as a new user would on a fresh Debian 12 machine: in a minimal Debian root
# made with debootstrap (--variant=minbase, plus git, g++, make and ca-certificates), on a clean
# clone of the current commit, in an empty environment, inside chroot. It shows whether the
# scripts install everything the build and the tests run. Run it by hand, as root, whenever a
# script or the list of packages changes; CI does not run it. Uncommitted changes are not tested.
#
#   sudo bash scripts/fresh-machine-check.sh [--refresh] [--keep] [-- COMMAND...]
#
#   --refresh   make the Debian root again rather than unpacking the cached one
#   --keep      leave the root in place afterwards (its path is printed), to look around in it
#   COMMAND     what to run in the clone instead of `bash .ci/run`, e.g. `bash scripts/fuzz.sh`
#               to see one part of CI on a fresh machine without waiting for the rest
#
# The root is made once and kept as a tarball in $TRANCHETTE_CHECK_CACHE (default
# ~/.cache/tranchette-fresh-machine); the root itself, with the clone and its builds (several GB),
# lives in a folder of $TRANCHETTE_CHECK_WORK (default /var/tmp) that is removed afterwards. The
# whole log is kept beside the tarball as last-run.log. $TRANCHETTE_CHECK_MIRROR names the Debian
# mirror (default http://deb.debian.org/debian). The mirror must be reachable: the scripts in the
# root install their packages with apt-get.
set -euo pipefail

refresh=0 keep=0
command=(bash .ci/run)
while [ $# -gt 0 ]; do
    case "$1" in
        --refresh) refresh=1; shift ;;
        --keep) keep=1; shift ;;
        --) shift; [ $# -eq 0 ] || command=("$@"); break ;;
        *) echo "usage: $0 [--refresh] [--keep] [-- COMMAND...]" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "error: run as root (debootstrap, mount and chroot need it)" >&2; exit 2; }
for tool in debootstrap git chroot mount; do
    command -v "$tool" >/dev/null || { echo "error: $tool is missing (apt-get install $tool)" >&2; exit 2; }
done

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
cache=${TRANCHETTE_CHECK_CACHE:-$HOME/.cache/tranchette-fresh-machine}
mirror=${TRANCHETTE_CHECK_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
debootstrap_options=(--variant=minbase --include=git,g++,make,ca-certificates)
# A changed recipe makes a new tarball rather than reusing the old one.
recipe_id=$(echo "$suite ${debootstrap_options[*]} $mirror" | sha1sum | cut -c1-12)
tarball="$cache/debian-$suite-minbase-$recipe_id.tar.gz"
log="$cache/last-run.log"
mkdir -p "$cache"

work=$(mktemp -d "${TRANCHETTE_CHECK_WORK:-/var/tmp}/tranchette-fresh-machine.XXXXXX")
root="$work/root"
mkdir "$root"

# Mounted in this order, unmounted in the reverse one.
mounted=()
mount_in_root() {   # mount_in_root <target inside the root> <mount arguments...>
    local target="$root$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}
# The processes still running in the root (a Wine server, a test that hung): only those whose
# root directory is this one.
processes_in_root() {
    local link pid
    for link in /proc/[0-9]*/root; do
        pid=${link#/proc/}
        pid=${pid%/root}
        [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && echo "$pid"
    done
    return 0
}
cleanup() {
    local pids i
    pids=$(processes_in_root)
    if [ -n "$pids" ]; then
        kill $pids 2>/dev/null || true
        sleep 2
        pids=$(processes_in_root)
        [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    fi
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" || true
    done
    # Never remove a folder while anything of the host is still mounted in it.
    if awk -v root="$root" '$5 == root || index($5, root "/") == 1 { found = 1 } END { exit !found }' \
        /proc/self/mountinfo; then
        echo "warning: something is still mounted under $root; left in place" >&2
    elif [ "$keep" -eq 1 ]; then
        echo "The root is kept in $root"
    else
        echo "== removing $work"
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
if [ "$refresh" -eq 0 ] && [ -f "$tarball" ]; then
    echo "== unpacking the Debian root from $tarball"
    tar -C "$root" -xzpf "$tarball"
else
    echo "== making a Debian root: debootstrap ${debootstrap_options[*]} $suite $mirror"
    debootstrap "${debootstrap_options[@]}" "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -n 30 "$work/debootstrap.log" >&2
        echo "error: debootstrap failed; its log is $work/debootstrap.log" >&2
        keep=1
        exit 1
    }
    # The package lists of an installed system: the release, its updates and its security fixes.
    rm -f "$root/etc/apt/sources.list"
    cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    # As a freshly installed machine: no downloaded packages lying about.
    chroot "$root" apt-get clean
    tar -C "$root" -czpf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    echo "   kept as $tarball"
fi
made=$(date +%s)

cp /etc/resolv.conf "$root/etc/resolv.conf"
chmod 1777 "$root/tmp"
# The root a mount point of its own, as / is on a machine: the tests that mount a small tmpfs in
# a mount namespace of their own make / private first, which fails elsewhere (and they skip).
mount_in_root / --bind "$root"
mount_in_root /proc -t proc proc
mount_in_root /sys -t sysfs sysfs
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts
mount_in_root /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs

echo "== cloning $commit"
# The clone a user would make; nothing of the host's work tree or build folders comes along.
git clone --quiet --no-hardlinks --no-checkout "$repo" "$root/root/tranchette"
# HEAD too, should it be on no branch.
git -C "$root/root/tranchette" fetch --quiet "$repo" HEAD
git -C "$root/root/tranchette" checkout --quiet --detach "$commit"

echo "== ${command[*]} in the root, in an empty environment (log: $log)"
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CI=true /bin/bash -c 'cd /root/tranchette && exec "$@"' run-in-clone "${command[@]}" \
    </dev/null >"$log" 2>&1
status=$?
set -e
finished=$(date +%s)

echo "== the last lines of the log"
tail -n 40 "$log"
echo
echo "commit $commit"
echo "exit status of ${command[*]}: $status"
printf 'time: %d min %02d s in all (%d s to make or unpack the root, %d s for the rest)\n' \
    $(((finished - started) / 60)) $(((finished - started) % 60)) $((made - started)) $((finished - made))
exit "$status"
