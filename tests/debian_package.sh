#!/usr/bin/env bash
# cpack -G DEB builds the package; unpacked into a temporary root, every
# packaged tool runs and gives its version line.
#   debian_package.sh CPACK CPACK_CONFIG VERSION TOOL...
set -u
cpack=$1 config=$2 version=$3
shift 3
work=$(mktemp -d)
# cpack installs through the build folder, which writes its install
# manifest, the list a user removes an install by: put back what was there.
manifest=$(dirname "$config")/install_manifest.txt kept=$work.manifest
[ -f "$manifest" ] && cp -p "$manifest" "$kept"
trap 'if [ -f "$kept" ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$cpack" --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in:"; ls "$work"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestra ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[[ $(field Maintainer) =~ .+\ \<.+@.+\> ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# Computed from the binaries by dpkg-shlibdeps: every tool links the C library.
[[ $(field Depends) =~ (^|[ ,])libc6([ ,]|$) ]] || fail "Depends: $(field Depends)"

dpkg-deb -x "$deb" "$work/root"
for tool in "$@"; do
  line=$("$work/root/usr/bin/$tool" -v </dev/null; status=$?; printf '|%s' "$status")
  [[ $line =~ ^$tool\ last\ change\ [0-9]{1,2}/[0-9]{1,2}/[0-9]{2}$'\r\n|0'$ ]] ||
    fail "packaged $tool -v gave: $(printf '%q' "$line")"
done
exit $failed
