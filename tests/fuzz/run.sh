#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds
# (default 20), starting from the seeds kept in corpus/<target>/, several
# targets at a time (JOBS, default: the cores, at most 4).
# Prints one line per target: its executions, coverage and corpus size.
set -euo pipefail
seconds=${1:-20}
cores=$(nproc 2>/dev/null || echo 1)
jobs=${2:-$((cores < 4 ? cores : 4))}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$root/build/fuzz/runs
mkdir -p "$work"

# One target's run; its outcome goes to $work/NAME.result.
run_target() {
  local target=$1 name corpus log
  name=$(basename "$target")
  corpus=$work/$name
  log=$work/$name.log
  mkdir -p "$corpus"
  [ -d "$here/corpus/$name" ] && cp -n "$here/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/$name-" "$corpus" >"$log" 2>&1; then
    local execs cov
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo ?)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo ?)
    printf '%-28s %8ss  %12s execs  cov %6s  corpus %s\n' "$name" "$seconds" "$execs" "$cov" \
      "$(ls "$corpus" | wc -l)" >"$work/$name.result"
  else
    { echo "$name: FINDING (see $log)"; tail -40 "$log"; } >"$work/$name.result"
  fi
}

targets=("$root"/build/fuzz/bin/*_fuzz)
for target in "${targets[@]}"; do
  rm -f "$work/$(basename "$target").result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
  result=$work/$(basename "$target").result
  if [ ! -f "$result" ]; then
    echo "$(basename "$target"): no result"
    status=1
    continue
  fi
  cat "$result"
  grep -q FINDING "$result" && status=1
done
exit $status
