#!/usr/bin/env bash
# build/uninstall.cmake takes away exactly what cmake --install put under
# a prefix: after installs into two prefixes (the second rewrites the
# build's install_manifest.txt) and a second install into the first, the
# first's removal leaves the other prefix whole, keeps what was there
# before, a file changed since and a file a package owns, and removes the
# folders the installs made; the second's removal leaves nothing.
#   uninstall.sh CMAKE BUILD_DIR
set -u
cmake=$1 build=$2

work=$(mktemp -d)
manifest=$build/install_manifest.txt kept=$work.manifest
[ -f "$manifest" ] && cp -p "$manifest" "$kept"
trap 'if [ -f "$kept" ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
tree() { (cd "$1" && find . -mindepth 1 | sort); }
install_into() { "$cmake" --install "$build" --prefix "$1" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }; }
# dpkg-query as on a system where a package owns the first prefix's serkel.
mkdir "$work/dpkg"
cat >"$work/dpkg/dpkg-query" <<EOT
#!/bin/sh
for path; do [ "\$path" = "$work/first/bin/serkel" ] && echo "kestra: \$path"; done
exit 0
EOT
chmod +x "$work/dpkg/dpkg-query"
uninstall() {
  PATH="$work/dpkg:$PATH" "$cmake" -D PREFIX="$1" -P "$build/uninstall.cmake" >"$work/log" 2>&1
}

first=$work/first second=$work/second
mkdir -p "$first/bin" "$first/share/man/man1"
echo other >"$first/bin/other"
before=$(tree "$first")
install_into "$first"
install_into "$second"
installed_second=$(tree "$second")
install_into "$first"
echo changed >"$first/bin/zett"

uninstall "$first" || fail "removing the first install: $(cat "$work/log")"
grep -q "Kept (changed since the install): $first/bin/zett" "$work/log" || fail "the changed file is not named"
grep -q "Kept (a package's): $first/bin/serkel" "$work/log" || fail "the package's file is not named"
left=$(tree "$first")
[ "$left" = "$(printf '%s\n' "$before" ./bin/serkel ./bin/zett | sort)" ] ||
  fail "the first prefix after its removal (< expected, > left):"$'\n'"$(diff <(printf '%s\n' "$before" ./bin/serkel ./bin/zett | sort) <(echo "$left"))"
[ "$(tree "$second")" = "$installed_second" ] || fail "removing the first install changed the second"

uninstall "$second" || fail "removing the second install: $(cat "$work/log")"
[ ! -e "$second" ] || fail "the second prefix, made by the install, is left: $(tree "$second")"

uninstall "$first" && fail "a second removal of the first install succeeded"
# cmake folds a long message across lines.
tr -s ' \n' '  ' <"$work/log" | grep -qF "no install into $first is recorded" ||
  fail "a second removal says: $(cat "$work/log")"
exit $failed
