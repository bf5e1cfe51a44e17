#!/usr/bin/env bash
# Tries the README's two commands the way a new user would, on freshly made
# minimal Debian systems: for each release, debootstrap --variant=minbase
# into a temporary folder, copy this repository in, and run ./run-examples
# and ./run-tests inside with chroot, printing the time of every step:
# first as root, which installs what they need, then again as an ordinary
# user without sudo, in a fresh copy, through a login session, with the
# umask Debian 13 gives users (0002).
# Before anything is installed it also checks that .ci/deps, run by a user
# who is neither root nor has sudo, names what is missing and fails.
# What apt-get downloads and installs is printed from its own summary.
#
#   sudo tests/shipping/fresh-machine.sh [RELEASE...]      (default: bookworm trixie)
#
# Needs root, debootstrap and a few GB in $TMPDIR.  The packages come from
# the mirror this machine's own apt sources name (or $KESTRA_MIRROR).
# KESTRA_KEEP_ROOT=1 leaves each system in place for a look inside;
# KESTRA_GO_ON=1 goes on to the user's runs when root's failed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)

[ "$(id -u)" -eq 0 ] || { echo "fresh-machine.sh: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "fresh-machine.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

# The first Debian archive (not its security archive) in the apt sources,
# in either the one-line or the deb822 format.
apt_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /=/) { print $i, $(i + 1); break } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         { uri = ""; suite = ""
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^URIs:/) { split(substr($i, 6), u, " "); uri = u[1] }
             if ($i ~ /^Suites:/) { split(substr($i, 8), s, " "); suite = s[1] }
           }
           if (uri != "") print uri, suite }' "$file"
  done
}
mirror=${KESTRA_MIRROR:-$(apt_mirror | awk '$2 !~ /-security$/ { print $1; exit }')}
[ -n "$mirror" ] || { echo "fresh-machine.sh: no Debian mirror in the apt sources; set KESTRA_MIRROR" >&2; exit 1; }

# The repository as a clone would hold it: the tracked files and any new
# ones not ignored, without build folders.
copy_repo() {
  local target=$1
  mkdir -p "$target"
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$target"
}

now() { date +%s; }
step_times=()
apt_sizes=()
# step NAME COMMAND...: runs it, prints and records its time, returns its status.
step() {
  local name=$1 start status=0
  shift
  echo "=== $release: $name"
  start=$(now)
  "$@" || status=$?
  local took=$(($(now) - start))
  step_times+=("$(printf '%-9s %-34s %5d s  %s' "$release" "$name" "$took" "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")")")
  echo "=== $release: $name: ${took} s, status $status"
  return $status
}

root=""
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true; done
  mounted=()
  [ -n "$root" ] && rm -f "$root.log"
  if [ -n "$root" ] && [ -d "$root" ]; then
    if [ "${KESTRA_KEEP_ROOT:-}" = 1 ]; then
      echo "kept: $root"
    else
      # --one-file-system: never follow a mount that failed to come off.
      rm -rf --one-file-system "$root"
    fi
  fi
  root=""
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_into() {
  local target=$root$2
  mkdir -p "$target"
  mount "${@:3}" "$1" "$target"
  mounted+=("$target")
}

# The machine as a user finds it: root, a bare environment, no terminal.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/kestra && $*" </dev/null
}
# As a user who is not root and has no sudo: .ci/deps must fail and name the apt-get line.
deps_without_root() {
  local out status=0
  out=$(chroot --userspec=nobody:nogroup "$root" /usr/bin/env -i HOME=/tmp \
    PATH=/usr/local/bin:/usr/bin:/bin /bin/bash -c 'cd /root/kestra && bash .ci/deps' 2>&1) || status=$?
  printf '%s\n' "$out"
  [ $status -ne 0 ] && grep -q 'apt-get install' <<<"$out" || { echo "expected a failure naming the apt-get line"; return 1; }
}

# Inside, with its output kept for apt-get's summary lines.
logged() { inside "$@" 2>&1 | tee -a "$root.log"; }

# As an ordinary user, in a login session, in a copy of the repository of
# the user's own, with the umask a user gets on Debian 13, 0002: a chroot
# has no user session manager to set it (runuser -l leaves 0022), and it is
# the harder case for what gets installed and packaged.
as_user() {
  chroot "$root" /usr/sbin/runuser -l kestra -c "umask 0002 && cd ~/kestra && echo \"umask \$(umask)\" && $*" </dev/null
}
add_user() {
  chroot "$root" /usr/sbin/useradd -m -s /bin/bash kestra || return 1
  copy_repo "$root/home/kestra/kestra"
  chroot "$root" chown -R kestra:kestra /home/kestra/kestra
}

# Quiet unless it fails.
bootstrap() {
  local log=$root.log status=0
  debootstrap --variant=minbase "$release" "$root" "$mirror" >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] || tail -20 "$log"
  rm -f "$log"
  return $status
}

run_release() {
  release=$1
  root=$(mktemp -d "${TMPDIR:-/tmp}/kestra-$release.XXXXXX")
  chmod 755 "$root"
  step "debootstrap --variant=minbase" bootstrap || return 1
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount_into proc /proc -t proc
  mount_into /dev /dev --bind
  mount_into /dev/pts /dev/pts --bind
  mount_into tmpfs /dev/shm -t tmpfs
  copy_repo "$root/root/kestra"
  chmod 755 "$root/root"
  # Each step's failure ends this release (set -e does not reach here).
  step "deps without root or sudo" deps_without_root || return 1
  local ok=0
  { step "./run-examples" logged ./run-examples && step "./run-tests" logged ./run-tests; } || ok=1
  apt_sizes+=("$release: $(grep -hE '^(Need to get|After this operation)' "$root.log" | tr '\n' ' ')")
  rm -f "$root.log"
  [ $ok -eq 0 ] || [ "${KESTRA_GO_ON:-}" = 1 ] || return 1
  step "add an ordinary user" add_user || return 1
  step "./run-examples as a user" as_user ./run-examples || return 1
  step "./run-tests as a user" as_user ./run-tests || return 1
  cleanup
}

status=0
for release in "${releases[@]}"; do
  run_release "$release" || { status=1; cleanup; }
done
echo
echo "mirror: $mirror"
printf '%s\n' "${step_times[@]}"
printf 'apt-get, %s\n' "${apt_sizes[@]}"
exit $status
