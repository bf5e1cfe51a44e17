#!/usr/bin/env bash
# Times each KESTRA filter against the standard tools a user would otherwise
# reach for, on the same files, then serkel against ripgrep's fixed-string
# search on texts of many kinds at 1, 2 and all processors, and prints
# tables of median times, ratios (KESTRA / peer) and peak memory.
#
#   bench/run.sh [--quick] [--rounds N] [--cpu-time] [--filters | --search] [--only KEYS] [--first-cpu N] [WORK_FOLDER]
#
# It builds the release preset and writes its texts into WORK_FOLDER
# (default bench/work), where later runs find them again.  Each pair of
# commands runs alternately: one warm-up run each, then N rounds (default 7)
# of one timed run each, through hyperfine, each timed run after a sync so
# that none pays for writing back another's output.  Every command writes
# its output to a file of its own: grep and rg stop at their first match when
# they see their output is /dev/null.
#
#   --quick      20 MiB texts, 2,000 files, 5 rounds: every row in minutes
#   --rounds N   N timed runs of each command
#   --cpu-time   user + system time instead of wall time: on a busy machine
#                the one-processor figures are then close to what an idle
#                one would show (on more processors they add up the threads)
#   --filters    only the filters against the standard tools
#   --search     only serkel against rg
#   --only KEYS  only these texts of the search, comma-separated, of
#                code minified logs prose man skewed libs many
#   --first-cpu N  the pinned runs on processor N and the one after it
#                (default: the first this process may use); on a virtual
#                machine processor 0 often serves the system's own work
#
# bench/README.md says what the texts are and holds the last full run.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

megabytes=200
files=20000
rounds=7
search_only=0 filters_only=0
only=
work=bench/work
metric=wall metric_text=wall
first_cpu=
keys=",code,minified,logs,prose,man,skewed,libs,many,"
usage() { echo "usage: bench/run.sh [--quick] [--rounds N] [--cpu-time] [--filters | --search] [--only KEYS] [--first-cpu N] [WORK_FOLDER]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --quick) megabytes=20 files=2000 rounds=5 ;;
    --rounds) [ $# -ge 2 ] || usage; rounds=$2; shift ;;
    --filters) filters_only=1 ;;
    --search) search_only=1 ;;
    --cpu-time) metric=cpu metric_text="user + system" ;;
    --first-cpu) [ $# -ge 2 ] || usage; first_cpu=$2; shift ;;
    --only)
      [ $# -ge 2 ] || usage
      only=,$2, search_only=1
      for key in ${2//,/ }; do
        [[ $keys == *,$key,* ]] || { echo "bench: no text $key (${keys:1:-1})" >&2; exit 2; }
      done
      shift ;;
    -*) usage ;;
    *) work=$1 ;;
  esac
  shift
done

[ "$filters_only$search_only" != 11 ] || usage

# Everything the run needs, looked for before anything runs, so that a
# missing tool is named rather than met half-way.
missing=() packages=()
need() { # COMMAND DEBIAN_PACKAGE
  command -v "$1" >/dev/null 2>&1 && return
  missing+=("$1")
  packages+=("$2")
}
need cmake cmake
need ninja ninja-build
need c++ g++
need hyperfine hyperfine
need rg ripgrep
need taskset util-linux
need zcat gzip
need awk mawk
need grep grep
if [ "$search_only" = 0 ]; then
  need nl coreutils
  need tr coreutils
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing ${missing[*]}; on Debian: sudo apt-get install -y ${packages[*]}" >&2
  exit 1
fi
[ -r /proc/self/status ] || { echo "bench: needs Linux's /proc (processor list, memory figures)" >&2; exit 1; }

log=$top/build/bench-build.log
mkdir -p build
tools="serkel quorin vandry brelo pelmo"
if ! { cmake --preset default && cmake --build --preset default --target $tools bench_corpus bench_peak; } >"$log" 2>&1; then
  tail -20 "$log" >&2
  echo "bench: the build failed; the whole log is $log" >&2
  exit 1
fi
bin=$top/build/default/bin

mkdir -p "$work"
cd "$work"

# The peers compare bytes, as the tools do; in a UTF-8 locale grep would
# call the text binary because of its Latin-1 letters.
export LC_ALL=C
export PATH="$bin:$PATH"

milliseconds() { awk -v t="$1" 'BEGIN { printf "%.1f ms", t * 1000 }'; }
# A command as a table cell: in code, its pipes escaped.
cell() { printf '`%s`' "${1//|/\\|}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The median of the numbers on the standard input, one a line.
median() {
  sort -g | awk '{ t[NR] = $1 } END { if (NR) print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# medians COMMAND...: runs the commands alternately, each to its own output
# file out-I, and prints the median time of each in seconds, on one line:
# wall time, or user + system time with --cpu-time.
medians() {
  local commands=("$@") list=() names=() i r times=()
  for i in "${!commands[@]}"; do
    sh -c "${commands[$i]} > out-$i" || true # the warm-up
  done
  for ((r = 0; r < rounds; r++)); do
    for i in "${!commands[@]}"; do
      list+=("${commands[$i]} > out-$i")
      names+=(-n "$i")
    done
  done
  if ! hyperfine --runs 1 --style none --ignore-failure --prepare sync --export-csv times.csv \
      "${names[@]}" "${list[@]}" >/dev/null 2>hyperfine.err; then
    cat hyperfine.err >&2
    echo "bench: hyperfine failed on: ${commands[*]}" >&2
    exit 1
  fi
  for i in "${!commands[@]}"; do
    times+=("$(awk -F, -v i="$i" -v m="$metric" 'NR > 1 && $1 == i { print m == "cpu" ? $5 + $6 : $2 }' times.csv | median)")
  done
  echo "${times[*]}"
}

# peak COMMAND: runs the command once (through sh, to its own output file)
# and prints its peak memory, "RSS / anonymous MiB".
peak() {
  sh -c "exec bench_peak peak.out $1" >peak.txt
  awk '{ printf "%.1f / %.1f MiB", $1 / 1024, $2 / 1024 }' peak.txt
}

# ---- the filters against the standard tools

if [ "$search_only" = 0 ]; then
text=text-$megabytes.txt
doc=doc-$megabytes.ws
[ -s "$text" ] || bench_corpus "$megabytes" text "$text"
[ -s "$doc" ] || bench_corpus "$megabytes" doc "$doc"
results=results.md
{
  echo "$megabytes MiB of text ($text) and a $megabytes MiB WordStar document ($doc);"
  echo "median $metric_text time of $rounds alternating runs, after one warm-up run of each;"
  echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs;" \
       "$(grep --version | head -1), $(rg --version | head -1), $(cat --version | head -1)."
  echo
  echo "| KESTRA command | median | peak memory (RSS / anonymous) | peer command | median | ratio |"
  echo "|---|---:|---:|---|---:|---:|"
} >"$results"

# compare TOOL_COMMAND PEER_COMMAND...: one row per peer.
compare() {
  echo "timing: $1" >&2
  local m times tool_row i
  m=$(medians "$@") # not inside the read: a failure must end the run
  read -r -a times <<<"$m"
  tool_row="| $(cell "$1") | $(milliseconds "${times[0]}") | $(peak "$1")"
  for ((i = 1; i < $#; i++)); do
    local peer=${*:i+1:1}
    echo "$tool_row | $(cell "$peer") | $(milliseconds "${times[i]}") | $(ratio "${times[0]}" "${times[i]}") |" >>"$results"
    tool_row="| | |"
  done
  rm -f out-* times.csv peak.out peak.txt hyperfine.err
}

# The corpus plants "zanzibar" in one line in 2,000; "time" is in one line in 13.
compare "serkel zanzibar $text" "grep -iF zanzibar $text" "rg -iF zanzibar $text" "cat $text"
compare "serkel time $text" "grep -iF time $text" "rg -iF time $text" "cat $text"
compare "serkel -2 people water $text" "grep -iF -e people -e water $text" "rg -iF -e people -e water $text"
compare "serkel -a people water $text" "grep -iF people $text | grep -iF water"
compare "quorin <$text" "nl -ba -w4 -s': ' $text" "cat -n $text" "cat $text"
compare "vandry <$text" "cat -v $text" "cat $text"
compare "brelo <$text" "tr '\n' ' ' <$text" "cat $text"
compare "pelmo $doc" "tr -d '\000-\037' <$doc" "cat $doc"
cat "$results"
echo
fi

[ "$filters_only" = 0 ] || exit 0

# ---- serkel against rg -iF, pattern by pattern, on 1, 2 and all processors

# The processors this process may run on: one and two of them for the
# pinned runs, all of them (unpinned) for the last.
cpus=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | tr ',' '\n' |
       awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
ncpus=$(echo "$cpus" | wc -l)
if [ -n "$first_cpu" ]; then
  pinned=$(echo "$cpus" | awk -v n="$first_cpu" '$1 >= n')
  [ -n "$pinned" ] || { echo "bench: processor $first_cpu is not among those allowed" >&2; exit 2; }
  cpus=$(echo "$pinned"; echo "$cpus" | awk -v n="$first_cpu" '$1 < n')
fi
pins=("taskset -c $(echo "$cpus" | head -1) ")
labels=("1 processor")
if [ "$ncpus" -ge 2 ]; then
  pins+=("taskset -c $(echo "$cpus" | head -2 | paste -sd,) ")
  labels+=("2 processors")
fi
pinned_text=$(printf '%s\n' "${pins[@]}" | sed 's/^taskset //; s/ $//; s/.*/`&`/' | paste -sd, | sed 's/,/, /')
if [ "$ncpus" -ge 3 ]; then
  pins+=("")
  labels+=("$ncpus processors")
fi

wanted() { [ -z "$only" ] || [[ $only == *,$1,* ]]; }
notes=()

# Texts of search_mb MiB.  The real ones are the machine's files in sorted
# order, repeated to the size, each Ctrl-Z byte (which ends a DOS text)
# made a blank.
search_mb=$((megabytes < 128 ? megabytes : 128))
repeat_to() { # FILE_LIST OUT
  local size=$((search_mb << 20)) once r
  [ -s "$1" ] || return 1
  once=$(xargs -d '\n' cat <"$1" 2>/dev/null | wc -c)
  [ "$once" -gt 0 ] || return 1
  for ((r = 0; r <= size / once; r++)); do xargs -d '\n' cat <"$1" || true; done 2>/dev/null |
    head -c "$size" | tr '\032' ' ' >"$2" || true
  [ "$(wc -c <"$2")" -eq "$size" ]
}
# The files of a kind that exist here, sorted: find_in DIRS... -- TESTS...
find_in() {
  local dirs=()
  while [ "$1" != -- ]; do [ -d "$1" ] && dirs+=("$1"); shift; done
  shift
  [ ${#dirs[@]} -gt 0 ] || return 0
  find "${dirs[@]}" "$@" -type f 2>/dev/null | LC_ALL=C sort || true
}

code=code-$search_mb.txt prose=prose-$search_mb.txt man=man-$search_mb.txt libs=libs-$search_mb.bin
minified=minified-$search_mb.js logs=logs-$search_mb.log skewed=skewed-$search_mb.txt
if wanted code && [ ! -s "$code" ]; then
  { find_in /usr/include -- -name '*.h'; find_in /usr/lib/python3* -- -name '*.py'; } >code.list
  repeat_to code.list "$code" || notes+=("no C headers or Python sources here: no code text")
fi
if wanted prose && [ ! -s "$prose" ]; then
  find_in /usr/share/doc /usr/share/vim /usr/share/perl* -- \( -name '*.md' -o -name '*.rst' -o -name '*.txt' \
    -o -name '*.pod' -o -name 'README*' -o -name 'NEWS*' \) ! -name '*.gz' >prose.list
  repeat_to prose.list "$prose" || notes+=("no documentation prose here: no prose text")
fi
if wanted man && [ ! -s "$man" ]; then
  # Every translated manual page, uncompressed: the folders of man(1) other
  # than the English manN ones.
  find_in /usr/share/man/[a-z][a-z]* -- -name '*.gz' | grep -v '^/usr/share/man/man' >man.list || true
  xargs -d '\n' zcat -f <man.list >man.all 2>/dev/null || true
  echo man.all >man.files
  repeat_to man.files "$man" || notes+=("no translated manual pages here (/usr/share/man/LANG): no manual page text")
  rm -f man.all man.files
fi
if wanted libs && [ ! -s "$libs" ]; then
  find_in /usr/lib/*-linux-gnu* /usr/lib64 /usr/lib -- -maxdepth 1 -name '*.so*' -size +100k >libs.list
  repeat_to libs.list "$libs" || notes+=("no shared libraries found: no binary text")
fi
if wanted minified; then [ -s "$minified" ] || bench_corpus "$search_mb" minified "$minified"; fi
if wanted logs; then [ -s "$logs" ] || bench_corpus "$search_mb" logs "$logs"; fi
if wanted skewed; then [ -s "$skewed" ] || bench_corpus "$search_mb" skewed "$skewed"; fi
# Many files: copies of the machine's sources (C headers, Python, Perl,
# JavaScript), in folders of 1,000, named so that their sorted order is the
# order of the list.
if wanted many && [ "$(cat many.count 2>/dev/null)" != "$files" ]; then
  rm -rf many many.list
  { find_in /usr/include -- -name '*.h'; find_in /usr/lib/python3* -- -name '*.py'
    find_in /usr/share/perl* /usr/lib/x86_64-linux-gnu/perl* -- -name '*.pm'
    find_in /usr/share/javascript /usr/share/nodejs /usr/lib/node_modules -- -name '*.js'; } >many.sources
  if [ -s many.sources ]; then
    awk -v n="$files" '{ src[NR] = $0 } END {
      for (i = 0; i < n; i++) {
        s = src[i % NR + 1]; ext = s; sub(/.*\./, "", ext)
        dir = sprintf("many/%02d", i / 1000); if (i % 1000 == 0) print dir > "many.dirs"
        printf "%s\n%s/%05d.%s\n", s, dir, i, ext
      } }' many.sources >many.pairs
    xargs -d '\n' mkdir -p <many.dirs
    xargs -d '\n' -n 2 -P 8 cp <many.pairs
    awk 'NR % 2 == 0' many.pairs >many.list
    echo "$files" >many.count
    rm -f many.pairs many.dirs
  else
    notes+=("no source files found: no many-files row")
  fi
fi

search=search.md
{
  echo "serkel against \`rg -iF\` (ripgrep's fixed-string search ignoring case) on $(date -u '+%Y-%m-%d %H:%M UTC'),"
  echo "$(git -C "$top" log -1 --format='commit %h' 2>/dev/null || echo 'a source tree'):" \
       "median $metric_text time of $rounds alternating runs after one warm-up run each, output to a file;"
  echo "$search_mb MiB texts and $files files; $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $ncpus processors"
  echo "allowed, load average $(cut -d' ' -f1 /proc/loadavg) at the start; $(rg --version | head -1); \`taskset\` pins both tools alike ($pinned_text)."
  echo "Peak memory: serkel's on all processors, RSS / anonymous (what a mapped file adds to RSS is"
  echo "page cache the kernel can drop, not the process's own)."
  echo
  head_row="| text | serkel arguments | output |"
  rule_row="|---|---|---:|"
  for l in "${labels[@]}"; do
    head_row+=" $l: serkel | rg | ratio |"
    rule_row+="---:|---:|---:|"
  done
  echo "$head_row peak memory |"
  echo "$rule_row---:|"
} >"$search"

size_of() { awk -v b="$1" 'BEGIN { if (b < 10240) printf "%d B", b; else if (b < 10485760) printf "%.0f KB", b / 1000; else printf "%.0f MB", b / 1e6 }'; }

# search_text LABEL FILE RG_FLAGS ARGS...: one row per set of serkel
# arguments (each one word, its words split at blanks), then the worst ratio
# and its arguments for each processor count.  FILE is shell text.
search_text() {
  local label=$1 file=$2 flags=$3 args k
  shift 3
  local worst=() worst_args=()
  for args in "$@"; do
    local words mine peer row m times out
    read -r -a words <<<"$args"
    local q=() w
    for w in "${words[@]}"; do q+=("$(printf '%q' "$w")"); done
    mine="serkel ${q[*]} $file"
    case ${words[0]} in
      -2) peer="rg -iF$flags -e ${q[1]} -e ${q[2]} $file" ;;
      -a) peer="rg -iF$flags ${q[1]} $file | PIN rg -iF$flags ${q[2]}" ;;
      *) peer="rg -iF$flags -- ${q[0]} $file" ;;
    esac
    row="| $label | \`$args\` |"
    local cols=""
    for k in "${!pins[@]}"; do
      echo "timing (${labels[k]}): $mine" >&2
      m=$(medians "${pins[k]}$mine" "${pins[k]}${peer//PIN /${pins[k]}}")
      read -r -a times <<<"$m"
      [ "$k" -gt 0 ] || out=$(wc -c <out-0)
      local r
      r=$(ratio "${times[0]}" "${times[1]}")
      cols+=" $(milliseconds "${times[0]}") | $(milliseconds "${times[1]}") | $r |"
      if [ -z "${worst[k]:-}" ] || awk -v a="$r" -v b="${worst[k]}" 'BEGIN { exit !(a > b) }'; then
        worst[k]=$r worst_args[k]=$args
      fi
    done
    echo "$row $(size_of "$out") |$cols $(peak "$mine") |" >>"$search"
  done
  local line="| $label | **worst** | |"
  for k in "${!pins[@]}"; do line+=" | | **${worst[k]}** \`${worst_args[k]}\` |"; done
  echo "$line |" >>"$search"
  rm -f out-* times.csv peak.out peak.txt hyperfine.err
}

if wanted code && [ -s "$code" ]; then
  search_text "C headers, Python" "$code" "" deadlock mutex_unlock sk_buff uint32_t pthread_mutex_timedlock ck 0x0 \
    1024 int "-2 lock unlock" "-a struct _t" e
fi
if wanted minified && [ -s "$minified" ]; then
  search_text "minified JavaScript" "$minified" "" zanzibar '$$' function prototype useState 0x Warrick \
    "-2 require exports" "-a var this" e
fi
if wanted logs && [ -s "$logs" ]; then
  search_text "system logs" "$logs" "" ab12 192.168.1. 10.0. '"error"' Warrick sshd "-2 nginx kernel" "-a GET 404" e
fi
if wanted prose && [ -s "$prose" ]; then
  search_text "documentation prose" "$prose" "" the ing ck zanzibar information 2021 "-2 people water" "-a the and" e
fi
if wanted man && [ -s "$man" ]; then
  search_text "translated manual pages" "$man" "" 2021 der zanzibar Fehler option "-2 people water" "-a the and" e
fi
if wanted skewed && [ -s "$skewed" ]; then
  search_text "skewed text" "$skewed" "" warrick ck kick x86_64 qq_1 quokka "-2 jinx zwick" "-a lock check" the
fi
# rg stops reading a file at its first match once it has seen a NUL byte;
# -a makes it print every matching line, as serkel does.
if wanted libs && [ -s "$libs" ]; then
  search_text "shared libraries" "$libs" " -a" 0123 zanzibar malloc GLIBC_2 "-2 jinx zwick" "-2 abort malloc" e
fi
# The file list goes through the shell as it would for a user; -H as serkel
# names the file on each line.
if wanted many && [ -s many.list ]; then
  search_text "$files files" '$(cat many.list)' " -H" e mutex_unlock uint32_t define
fi

if [ ${#notes[@]} -gt 0 ]; then
  echo >>"$search"
  for note in "${notes[@]}"; do echo "- $note" >>"$search"; done
fi
cat "$search"
