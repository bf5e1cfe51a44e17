#!/usr/bin/env bash
# cpack -G DEB builds the package: its control fields, the copyright file
# made from LICENSE, the Debian changelog of this version, compressed pages,
# the modes Debian's policy asks whatever the umask, and no complaint from
# lintian (where it is installed); unpacked into a temporary root, every
# packaged tool gives its version line and the example script runs them
# from PATH.  Without dpkg-shlibdeps it fails and says so.
#   debian_package.sh CPACK CPACK_CONFIG SOURCE_DIR VERSION TOOL...
set -u
cpack=$1 config=$2 source=$3 version=$4
shift 4
work=$(mktemp -d)
# cpack installs through the build folder, which writes its install
# manifest, the list a user removes an install by: put back what was there.
manifest=$(dirname "$config")/install_manifest.txt kept=$work.manifest
[ -f "$manifest" ] && cp -p "$manifest" "$kept"
trap 'if [ -f "$kept" ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# lintian leaves files in the temporary folder: give it one that goes.
mkdir "$work/tmp" && export TMPDIR=$work/tmp

# Debian 13 gives users a umask of 0002: the package's modes must not follow it.
umask 0002
"$cpack" --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in:"; ls "$work"; exit 1; }
deb=${debs[0]}

# Without dpkg-shlibdeps the Depends cannot be computed: the package build
# fails and says why, rather than make a package that depends on nothing.
mkdir "$work/no-dpkg-dev" && ln -s "$(command -v file)" "$work/no-dpkg-dev/file"
if PATH=$work/no-dpkg-dev "$cpack" --config "$config" -G DEB -B "$work/no-dpkg-dev" \
     -D "CMAKE_IGNORE_PATH=/usr/local/sbin;/usr/local/bin;/usr/sbin;/usr/bin;/sbin;/bin" >"$work/cpack.log" 2>&1; then
  fail "cpack without dpkg-shlibdeps succeeded"
fi
tr -s ' \n' '  ' <"$work/cpack.log" | grep -q "dependencies cannot be computed without dpkg-shlibdeps" ||
  fail "cpack without dpkg-shlibdeps says: $(cat "$work/cpack.log")"
ls "$work"/no-dpkg-dev/*.deb >/dev/null 2>&1 && fail "cpack without dpkg-shlibdeps left a package"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestra ] || fail "Package: $(field Package)"
[[ $(field Version) =~ ^$version-[0-9]+$ ]] || fail "Version: $(field Version), not $version-RELEASE"
[[ $(field Maintainer) =~ .+\ \<.+@.+\> ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# Computed from the binaries by dpkg-shlibdeps: every tool links the C library.
[[ $(field Depends) =~ (^|[ ,])libc6([ ,]|$) ]] || fail "Depends: $(field Depends)"

# Folders and programs 0755, every other file 0644.
modes=$(dpkg-deb -c "$deb" | awk '{ print $1, $NF }' | while read -r mode name; do
  case $mode:$name in
    d*:*) want=drwxr-xr-x ;;
    *:./usr/bin/*|*:./usr/share/doc/kestra/examples/run.sh) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [ "$mode" = "$want" ] || echo "$mode $name (not $want)"
done)
[ -z "$modes" ] || fail "modes in the package:"$'\n'"$modes"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/kestra

# copyright: the machine-readable format, LICENSE's holder and its terms.
copyright=$doc/copyright
if [ -f "$copyright" ]; then
  head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright: not the machine-readable format"
  holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
  grep -qx "Copyright: $holder" "$copyright" || fail "copyright does not name $holder"
  terms=$(sed '1,/^License: ISC$/d; s/^ //; s/^\.$//' "$copyright")
  [ "$terms" = "$(sed '1,/^Copyright/d' "$source/LICENSE" | sed '1{/^$/d}')" ] ||
    fail "copyright's licence text is not LICENSE's"
else
  fail "no usr/share/doc/kestra/copyright"
fi
# The changelog's latest entry is this package's version.
if [ -f "$doc/changelog.Debian.gz" ]; then
  top=$(zcat "$doc/changelog.Debian.gz" | head -1)
  [[ $top == "kestra ($(field Version)) "* ]] || fail "changelog.Debian.gz begins: $top"
else
  fail "no usr/share/doc/kestra/changelog.Debian.gz"
fi
# Every manual page compressed, none left plain.
pages=$(cd "$work/root/usr/share/man" && find . -type f | sort)
[ "$pages" = "$(printf './man1/%s.1.gz\n' "$@" | sort; echo ./man7/kestra.7.gz)" ] ||
  fail "manual pages in the package:"$'\n'"$pages"
if command -v lintian >/dev/null; then
  # Errors and warnings fail; overrides the package ships count as answered.
  lintian --fail-on error,warning "$deb" 2>"$work/lintian.err" >"$work/lintian.out" ||
    fail "lintian: $(cat "$work/lintian.out" "$work/lintian.err")"
  grep -E '^[EW]: ' "$work/lintian.out" && fail "lintian reports the above"
else
  echo "lintian is not installed: the package is not linted (apt-get install lintian)"
fi
# The example script, with no KESTRA_BIN, finds the tools on PATH.
examples=$(env -u KESTRA_BIN PATH="$work/root/usr/bin:/usr/bin:/bin" sh "$doc/examples/run.sh" 2>&1) ||
  fail "examples/run.sh from the package: $examples"
for tool in "$@"; do
  line=$("$work/root/usr/bin/$tool" -v </dev/null; status=$?; printf '|%s' "$status")
  [[ $line =~ ^$tool\ last\ change\ [0-9]{1,2}/[0-9]{1,2}/[0-9]{2}$'\r\n|0'$ ]] ||
    fail "packaged $tool -v gave: $(printf '%q' "$line")"
done
exit $failed
