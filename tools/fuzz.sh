#!/usr/bin/env bash
# Runs the libFuzzer targets of the exports (all of them, or those named)
# in the clang build build-fuzz, each to a number of executions spread over
# parallel jobs, merges what they found into tests/fuzz/corpus/<export>/
# and prints, per target, the executions summed over its jobs, their rate
# and the coverage the last job reached.
#   tools/fuzz.sh [VK_export ...] [--runs N] [--jobs J] [--seconds S]
# --runs: executions per target (default 10000000), --jobs: parallel jobs
# per target (default the number of cores), --seconds: also stop each job
# after this long.  Crashes are kept in build-fuzz/findings/<export>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=10000000
jobs=$(nproc)
seconds=0
targets=()
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKOR_FUZZ=ON
fi
cmake --build build-fuzz -j "$jobs"
if ((${#targets[@]} == 0)); then
  for program in build-fuzz/tests/fuzz/pelkor_fuzz_VK_*; do
    targets+=("${program##*/pelkor_fuzz_}")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export OPENBLAS_NUM_THREADS=1
per_job=$(((runs + jobs - 1) / jobs))
status=0
for export in "${targets[@]}"; do
  program=$PWD/build-fuzz/tests/fuzz/pelkor_fuzz_$export
  if [[ ! -x $program ]]; then
    echo "no fuzz target $export" >&2
    status=1
    continue
  fi
  corpus=$PWD/tests/fuzz/corpus/$export
  findings=$PWD/build-fuzz/findings/$export
  work=$(mktemp -d)
  mkdir -p "$corpus" "$findings" "$work/new"
  limit=()
  ((seconds > 0)) && limit=(-max_total_time="$seconds")
  (cd "$work" && "$program" -jobs="$jobs" -workers="$jobs" -runs="$per_job" "${limit[@]}" \
     -timeout=30 -print_final_stats=1 -artifact_prefix="$findings/" \
     -dict="$root/tests/fuzz/pelkor.dict" new "$corpus" >/dev/null 2>&1) || true
  executions=0
  rate=0
  coverage=""
  for log in "$work"/fuzz-*.log; do
    [[ -f $log ]] || continue
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    executions=$((executions + ${n:-0}))
    rate=$((rate + ${r:-0}))
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|pelkor fuzz:|runtime error' "$log"; then
      echo "$export: finding, see $log and $findings" >&2
      status=1
    fi
  done
  "$program" -merge=1 "$corpus" "$work/new" >/dev/null 2>&1 || true
  printf '%s: %d executions, %d/s over all jobs, %s, corpus %d inputs\n' "$export" \
    "$executions" "$rate" "${coverage:-no coverage line}" "$(ls "$corpus" | wc -l)"
  ((status == 0)) && rm -rf "$work"
done
exit "$status"
