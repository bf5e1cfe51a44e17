#!/usr/bin/env bash
# zip_package.sh CPACK CONFIG VERSION SOURCE RESOURCES TOOL...: the Windows
# ZIP holds the tools, the README, the licence and the HTML pages in one
# folder; each tool carries its version information and its manifest (as
# RESOURCES.exe reads them); a tool run from it under wine works.
set -euo pipefail
cpack=$1 config=$2 version=$3 source=$4 resources=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G ZIP --config "$config" -B "$work/out" >/dev/null
zip="$work/out/kestra-$version-win64.zip"
[ -f "$zip" ] || { echo "no $zip"; exit 1; }
(cd "$work" && cmake -E tar xf "$zip")
top="$work/kestra-$version-win64"
want=(README.txt)
[ -f "$source/LICENSE" ] && want+=(LICENSE)
for f in "$source"/examples/*; do
  [ "${f##*/}" = run.sh ] || want+=("examples/${f##*/}")
done
for tool in "$@"; do want+=("$tool.exe" "man/$tool.html"); done
want+=(man/kestra.html)
status=0
for f in "${want[@]}"; do
  [ -s "$top/$f" ] || { echo "missing from the zip: $f"; status=1; }
done
extra=$(cd "$top" && find . -type f | sed 's|^\./||' | sort | grep -vxF -f <(printf '%s\n' "${want[@]}") || true)
[ -z "$extra" ] || { echo "not meant for the zip: $extra"; status=1; }
grep -q '<title>SERKEL(1)</title>' "$top/man/serkel.html" || { echo "serkel.html is no manual page"; status=1; }
for tool in "$@"; do
  [ -f "$top/$tool.exe" ] || continue
  got=$("$source/tests/windows/wine-run" "$resources" "$top/$tool.exe" | tr -d '\r')
  for line in "ProductName=KESTRA" "ProductVersion=$version" "FileVersion=$version" "fixed=$version.0" \
              '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
              '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
              '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
              '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'; do
    grep -qxF -- "$line" <<<"$(sed 's/^ *//' <<<"$got")" || { echo "$tool.exe lacks $line"; status=1; }
  done
  description=$(sed -n 's/^FileDescription=//p' <<<"$got")
  [[ $description == "$tool - "?* ]] || { echo "$tool.exe's description: $description"; status=1; }
done
# The README is Windows text: every line ends in CR LF, the PATH is the
# user's own, and the version is filled in.
readme=$top/README.txt
if [ -f "$readme" ]; then
  grep -q $'[^\r]$' "$readme" && { echo "README.txt has lines without CR LF"; status=1; }
  grep -qF '[Environment]::GetEnvironmentVariable("Path", "User")' "$readme" || { echo "README.txt: no user Path"; status=1; }
  grep -qF 'SetEnvironmentVariable("Path", $env:Path' "$readme" && { echo "README.txt copies \$env:Path"; status=1; }
  grep -qF "kestra-$version-win64" "$readme" || { echo "README.txt does not name the folder"; status=1; }
  grep -qF '@' "$readme" && { echo "README.txt holds an unfilled @...@"; status=1; }
fi
# The manual pages are written for Windows: they lint clean as built, their
# references link to pages in the ZIP, and no Linux-only word is left.
mandoc -T lint -W warning "$(dirname "$config")"/man/*.[17] || { echo "the Windows pages do not lint clean"; status=1; }
for page in "$top"/man/*.html; do
  for link in $(grep -o 'class="Xr" href="[^"]*"' "$page" | sed 's/.*href="//; s/"$//'); do
    [ -f "$top/man/$link" ] || { echo "${page##*/} links to $link, which the zip lacks"; status=1; }
  done
  linux=$(sed 's/<[^>]*>//g' "$page" | grep -nE '/dev/|\bless\b|\| *lp\b|\btr -|Linux|case counting|TZ=|SIGTSTP|controlling terminal|tzset' || true)
  [ -z "$linux" ] || { echo "${page##*/} speaks of Linux: $linux"; status=1; }
done
hex() { od -An -tx1 | tr -d ' \n'; }
got=$("$source/tests/windows/wine-run" "$top/hoxel.exe" -v | hex)
[ "$got" = "$(printf 'hoxel last change 10/12/89\r\n' | hex)" ] || { echo "hoxel.exe from the zip: $got"; status=1; }
# The examples read from the zip's own folder, as its README runs them.
got=$(cd "$top/examples" && "$source/tests/windows/wine-run" ../tamby.exe loan.dat) || true
[ "${got:0:12}" = "   principal" ] || { echo "tamby.exe examples\\loan.dat from the zip: $got"; status=1; }
exit $status
