#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds
# (default 20), starting from the seeds kept in corpus/<target>/.
# Prints one line per target: its executions, coverage and corpus size.
set -euo pipefail
seconds=${1:-20}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$root/build/fuzz/runs
mkdir -p "$work"
status=0
for target in "$root"/build/fuzz/bin/*_fuzz; do
  name=$(basename "$target")
  corpus=$work/$name
  mkdir -p "$corpus"
  [ -d "$here/corpus/$name" ] && cp -n "$here/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  log=$work/$name.log
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name-" "$corpus" >"$log" 2>&1; then
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo ?)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo ?)
    printf '%-28s %8ss  %12s execs  cov %6s  corpus %s\n' "$name" "$seconds" "$execs" "$cov" "$(ls "$corpus" | wc -l)"
  else
    echo "$name: FINDING (see $log)"
    tail -40 "$log"
    status=1
  fi
done
exit $status
