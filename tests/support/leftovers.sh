#!/usr/bin/env bash
# The first and the last test of every run (a ctest fixture): a test run
# leaves nothing outside the build folder.  The tests make their temporary
# folders in TMP_DIR, inside the build folder, which `start` makes.  `start`
# also marks the run's start in a stamp file beside STAMP, one per ctest
# run, and `check` names what appeared since, and stays, in the places that
# the programs the tests start are known to write: shared memory
# (libfaketime's semaphores) and, under wine, the home's folders that wine
# fills (menu entries, MIME types, desktop files, the font cache, a default
# prefix) and a server folder for the run's prefix in /tmp.  Under wine
# (KESTRA_WINDOWS_BIN set) the two also start and stop the run's one wine
# server, so that no program of the run waits for a server to start or
# meets one that is starting or ending.
#   leftovers.sh start|check STAMP TMP_DIR SOURCE_DIR
set -u
action=$1 tmp=$3 source=$4
# Both run as children of the one ctest process of the run.
stamp=$2.$PPID
under_wine() { [ -n "${KESTRA_WINDOWS_BIN:-}" ]; }

# What is newer than the stamp and still there a second later: a file that
# another program on the machine holds for a moment is not left over.
new_entries() {
  local first second
  first=$(new_once)
  [ -n "$first" ] || return 0
  sleep 1
  second=$(new_once)
  comm -12 <(sort <<<"$first") <(sort <<<"$second")
}
new_once() {
  find /dev/shm -mindepth 1 -maxdepth 1 -newer "$stamp" 2>/dev/null
  if under_wine; then
    # Wine names its server's folder after the prefix's device and inode.
    local prefix=${WINEPREFIX:-$source/build/wine/prefix} home=${HOME:-/root} place
    if [ -d "$prefix" ]; then
      find /tmp -mindepth 2 -maxdepth 2 -name "$(stat -c 'server-%D-' "$prefix")$(printf '%x' "$(stat -c %i "$prefix")")" \
        -newer "$stamp" 2>/dev/null
    fi
    for place in .config/menus .local/share/applications .local/share/mime .local/share/desktop-directories \
                 .local/share/icons .cache/fontconfig .wine; do
      [ -e "$home/$place" ] && find "$home/$place" -newer "$stamp" 2>/dev/null
    done
  fi
}

case $action in
start)
  # A second early: a file's time is taken from a coarse clock.
  touch -d "@$(($(date +%s) - 1))" "$stamp" && mkdir -p "$tmp" || exit 1
  if under_wine; then
    "$source/tests/windows/wine-session" start || { echo "cannot start the wine server"; exit 1; }
  fi
  ;;
check)
  [ -f "$stamp" ] || { echo "no $stamp: the run's first test did not run"; exit 1; }
  under_wine && "$source/tests/windows/wine-session" stop
  left=$(new_entries | sort -u)
  rm -f "$stamp"
  if [ -n "$left" ]; then
    echo "FAIL: the run left these outside the build folder:"
    printf '%s\n' "$left"
    echo "(or another program on this machine made them while the run ran: a run alone shows what it leaves)"
    exit 1
  fi
  ;;
*)
  echo "usage: leftovers.sh start|check STAMP TMP_DIR SOURCE_DIR" >&2
  exit 2
  ;;
esac
