#!/usr/bin/env bash
# Times each KESTRA filter against the standard tools a user would otherwise
# reach for, on the same generated files, and prints a table of median
# times, ratios (KESTRA / peer) and the peak memory of each KESTRA tool.
#
#   bench/run.sh [--quick] [--rounds N] [--search] [WORK_FOLDER]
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
search_only=0
work=bench/work
while [ $# -gt 0 ]; do
  case $1 in
    --quick) megabytes=20 rounds=5 ;;
    --rounds) rounds=$2; shift ;;
    --search) search_only=1 ;;
    -*) echo "usage: bench/run.sh [--quick] [--rounds N] [--search] [WORK_FOLDER]" >&2; exit 2 ;;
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
  tail -1 peak.kib | awk '{ printf "%.1f MiB", $1 / 1024 }'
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

if [ "$search_only" = 0 ]; then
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
fi

# ---- serkel against rg -iF, pattern by pattern, on real and hostile texts

# Texts of search_mb MiB: what Debian installs as C and C++ headers and
# Python sources, its documentation prose, and the generated text that
# defeats a fixed table of English letter frequencies.  The real ones are
# the machine's files in sorted order, repeated to the size.
search_mb=$((megabytes < 128 ? megabytes : 128))
repeat_to() { # FILE_LIST OUT: the files' bytes, repeated until search_mb MiB
  local size=$((search_mb << 20))
  for ((r = 0; r < 100; r++)); do xargs -d '\n' cat <"$1"; done 2>/dev/null | head -c "$size" >"$2" || true
}
code=code-$search_mb.txt
prose=prose-$search_mb.txt
skewed=skewed-$search_mb.txt
if [ ! -s "$code" ]; then
  { find /usr/include -name '*.h' -type f; find /usr/lib/python3* -name '*.py' -type f; } 2>/dev/null | sort >code.list
  repeat_to code.list "$code"
fi
if [ ! -s "$prose" ]; then
  find /usr/share/doc /usr/share/vim /usr/share/perl* -type f \( -name '*.md' -o -name '*.rst' -o -name '*.txt' \
    -o -name '*.pod' -o -name 'README*' -o -name 'NEWS*' \) ! -name '*.gz' 2>/dev/null | sort >prose.list
  repeat_to prose.list "$prose"
fi
[ -s "$skewed" ] || "$bin/bench_corpus" "$search_mb" /dev/null /dev/null "$skewed"
# About 10,000 real files for the many-files case: every file under
# /usr/include, then Python sources, as a shell would hand them over.
{ find /usr/include -type f; find /usr/lib/python3* -name '*.py' -type f; } 2>/dev/null | sort | head -10000 >many.list

search=search.md
{
  echo "serkel against \`rg -iF\` (ripgrep's fixed-string search ignoring case), median wall time of"
  echo "$rounds alternating runs, output to a file: $search_mb MiB texts, and $(wc -l <many.list) files."
  echo
  echo "| text | serkel arguments | lines out | serkel | rg -iF | ratio | peak memory |"
  echo "|---|---|---:|---:|---:|---:|---:|"
} >"$search"

# The peer of one set of serkel arguments: -2 as two -e patterns, -a as a
# second rg over the first one's lines.
peer_of() { # ARGS... FILES
  case $1 in
    -2) echo "rg -iF -e $2 -e $3 ${*:4}" ;;
    -a) echo "rg -iF $2 ${*:4} | rg -iF $3" ;;
    *) echo "rg -iF $1 ${*:2}" ;;
  esac
}

# median_pair A B: runs the two commands alternately; prints both medians.
median_pair() {
  sh -c "$1 > out-0" || true
  sh -c "$2 > out-1" || true
  local names=() list=() r
  for ((r = 0; r < rounds; r++)); do
    list+=("$1 > out-0" "$2 > out-1")
    names+=(-n 0 -n 1)
  done
  hyperfine --runs 1 --style none --ignore-failure --prepare sync --export-csv times.csv "${names[@]}" "${list[@]}" >/dev/null
  for i in 0 1; do
    awk -F, -v i="$i" 'NR > 1 && $1 == i { print $2 }' times.csv | sort -g |
      awk '{ t[NR] = $1 } END { printf "%s ", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
  done
}

# search_text LABEL FILE ARGS...: one row per set of serkel arguments (each
# one word, its words split at blanks), then the worst and median ratio.
search_text() {
  local label=$1 file=$2 ratios=() args times lines
  shift 2
  for args in "$@"; do
    echo "timing: serkel $args $file" >&2
    read -r -a times <<<"$(median_pair "serkel $args $file" "$(peer_of $args $file)")"
    lines=$(tr -cd '\n' <out-0 | wc -c)
    local ratio
    ratio=$(awk -v a="${times[0]}" -v b="${times[1]}" 'BEGIN { printf "%.2f", a / b }')
    ratios+=("$ratio")
    echo "| $label | \`$args\` | $lines | $(milliseconds "${times[0]}") | $(milliseconds "${times[1]}") | $ratio | $(peak "serkel $args $file") |" >>"$search"
  done
  printf '%s\n' "${ratios[@]}" | sort -g | awk -v label="$label" '{ r[NR] = $1 } END {
    printf "| %s | **worst / median** | | | | **%s** / %s | |\n", label, r[NR], NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }' >>"$search"
  rm -f out-* times.csv peak.out peak.kib
}

search_text "C headers, Python" "$code" deadlock mutex_unlock sk_buff uint32_t pthread_mutex_timedlock ck 0x0 1024 \
  int "-2 lock unlock" "-a struct _t" e
search_text "documentation prose" "$prose" the ing ck zanzibar information 2021 "-2 people water" "-a the and" e
search_text "skewed text" "$skewed" warrick ck kick x86_64 qq_1 quokka "-2 jinx zwick" "-a lock check" the
# The file list goes through the shell as it would for a user: $(<many.list).
search_text "many files" '$(cat many.list)' mutex_unlock deadlock uint32_t define

if [ ${#notes[@]} -gt 0 ]; then
  echo >>"$results"
  for note in "${notes[@]}"; do echo "- $note" >>"$results"; done
fi
[ "$search_only" = 1 ] || { cat "$results"; echo; }
cat "$search"
