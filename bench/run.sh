#!/usr/bin/env bash
# Times each KESTRA filter against the standard tools a user would otherwise
# reach for, on the same generated files, and prints a table of median
# times, ratios (KESTRA / peer) and the peak memory of each KESTRA tool.
#
#   bench/run.sh [--quick] [--rounds N] [WORK_FOLDER]
#
# It builds the Release preset, writes a 200 MiB corpus (20 MiB with
# --quick) into WORK_FOLDER (default bench/work), then for each job runs the
# tool and its peers alternately: one warm-up run each, then N rounds
# (default 7) of one timed run each, through hyperfine, each timed run
# after a sync so that none pays for writing back another's output.  Every
# command writes its output to a file of its own in WORK_FOLDER: grep stops
# at its first match when it sees its output is /dev/null.  Tools not built
# yet are skipped with a note.  Needs: apt-get install -y hyperfine ripgrep time
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

megabytes=200
rounds=7
work=bench/work
while [ $# -gt 0 ]; do
  case $1 in
    --quick) megabytes=20 rounds=5 ;;
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: bench/run.sh [--quick] [--rounds N] [WORK_FOLDER]" >&2; exit 2 ;;
    *) work=$1 ;;
  esac
  shift
done

for need in hyperfine rg /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "bench: $need is missing (apt-get install -y hyperfine ripgrep time)" >&2; exit 1; }
done

cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
bin=$top/build/default/bin

mkdir -p "$work"
cd "$work"
text=text-$megabytes.txt
doc=doc-$megabytes.ws
[ -s "$text" ] && [ -s "$doc" ] || "$bin/bench_corpus" "$megabytes" "$text" "$doc"

# The peers compare bytes, as the tools do; in a UTF-8 locale grep would
# call the text binary because of its Latin-1 letters.
export LC_ALL=C
export PATH="$bin:$PATH"

results=results.md
notes=()
{
  echo "$megabytes MiB of text ($text) and a $megabytes MiB WordStar document ($doc);"
  echo "median wall time of $rounds alternating runs, after one warm-up run of each;"
  echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs;" \
       "$(grep --version | head -1), $(rg --version | head -1), $(cat --version | head -1)."
  echo
  echo "| KESTRA command | median | peak memory | peer command | median | ratio |"
  echo "|---|---:|---:|---|---:|---:|"
} >"$results"

milliseconds() { awk -v t="$1" 'BEGIN { printf "%.1f ms", t * 1000 }'; }
# A command as a table cell: in code, its pipes escaped.
cell() { printf '`%s`' "${1//|/\\|}"; }

# The peak resident memory of one run of a tool, in MiB.
peak() {
  sh -c "/usr/bin/time -f %M -o peak.kib $1 > peak.out"
  awk '{ printf "%.1f MiB", $1 / 1024 }' peak.kib
}

# compare TOOL_COMMAND PEER_COMMAND...: times them all, alternating, and
# adds one row per peer to the results.
compare() {
  local tool=${1%% *}
  if [ ! -x "$bin/$tool" ]; then
    notes+=("$tool is not built yet: skipped \`$1\`")
    return
  fi
  echo "timing: $1" >&2
  local commands=("$@") list=() names=() i r
  for i in "${!commands[@]}"; do
    sh -c "${commands[$i]} > out-$i" || true # the warm-up
  done
  for ((r = 0; r < rounds; r++)); do
    for i in "${!commands[@]}"; do
      list+=("${commands[$i]} > out-$i")
      names+=(-n "$i")
    done
  done
  hyperfine --runs 1 --style none --ignore-failure --prepare sync --export-csv times.csv "${names[@]}" "${list[@]}"
  local median=()
  for i in "${!commands[@]}"; do
    median[i]=$(awk -F, -v i="$i" 'NR > 1 && $1 == i { print $2 }' times.csv | sort -g |
                awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  done
  local tool_row
  tool_row="| $(cell "$1") | $(milliseconds "${median[0]}") | $(peak "$1")"
  for ((i = 1; i < ${#commands[@]}; i++)); do
    echo "$tool_row | $(cell "${commands[$i]}") | $(milliseconds "${median[i]}") | $(awk -v a="${median[0]}" -v b="${median[i]}" 'BEGIN { printf "%.2f", a / b }') |" >>"$results"
    tool_row="| | |"
  done
  rm -f out-* times.csv peak.out peak.kib
}

# The corpus plants "zanzibar" in one line in 2,000; "time" is in one line in 13.
rare=zanzibar
common=time
compare "serkel $rare $text" "grep -iF $rare $text" "rg -iF $rare $text" "cat $text"
compare "serkel $common $text" "grep -iF $common $text" "rg -iF $common $text" "cat $text"
compare "serkel -2 people water $text" "grep -iF -e people -e water $text" "rg -iF -e people -e water $text"
compare "serkel -a people water $text" "grep -iF people $text | grep -iF water"
compare "quorin <$text" "nl -ba -w4 -s': ' $text" "cat -n $text" "cat $text"
compare "vandry <$text" "cat -v $text" "cat $text"
compare "brelo <$text" "tr '\n' ' ' <$text" "cat $text"
compare "pelmo $doc" "tr -d '\000-\037' <$doc" "cat $doc"

if [ ${#notes[@]} -gt 0 ]; then
  echo >>"$results"
  for note in "${notes[@]}"; do echo "- $note" >>"$results"; done
fi
cat "$results"
