#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR gives exactly the family's tree:
# the built tools, their pages and the family page, the README and the
# example files, with the same modes whatever the umask; the pages show the
# project version.
#   install_tree.sh CMAKE SOURCE_DIR BUILD_DIR VERSION TOOL...
set -u
cmake=$1 source=$2 build=$3 version=$4
shift 4
root=$(mktemp -d)
# The build folder's install manifest is the list a user removes an install
# by, and every install writes it anew: put back what was there.
manifest=$build/install_manifest.txt kept=$root.manifest
[ -f "$manifest" ] && cp -p "$manifest" "$kept"
trap 'if [ -f "$kept" ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$root"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Debian 13 gives users a umask of 0002.
(umask 0002 && DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$root.log" 2>&1) || { cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"

expected=$(
  for tool in "$@"; do
    echo "usr/bin/$tool"
    echo "usr/share/man/man1/$tool.1"
  done
  echo usr/share/man/man7/kestra.7
  echo usr/share/doc/kestra/README.md
  (cd "$source/examples" && find . -type f | sed 's|^\./|usr/share/doc/kestra/examples/|')
)
actual=$(cd "$root" && find . -type f | sed 's|^\./||')
differences=$(diff <(sort <<<"$expected") <(sort <<<"$actual")) ||
  fail "installed tree differs (< expected, > installed):"$'\n'"$differences"

# Folders and programs 0755, every other file 0644.
modes=$(cd "$root" && find usr -printf '%m %y %p\n' | while read -r mode kind name; do
  case $kind:$name in
    d:*|f:usr/bin/*|f:usr/share/doc/kestra/examples/run.sh) want=755 ;;
    *) want=644 ;;
  esac
  [ "$mode" = "$want" ] || echo "$mode $name (not $want)"
done)
[ -z "$modes" ] || fail "modes of the installed tree:"$'\n'"$modes"
for page in "$root"/usr/share/man/man*/*; do
  grep -qx "\.Os KESTRA $version" "$page" || fail "${page#"$root"/} does not show version $version"
done
exit $failed
