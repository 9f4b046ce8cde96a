#!/usr/bin/env bash
# Builds and runs every test twice: in the release build, and built with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run).
# The benchmarks are built and each runs once, briefly, to show they work.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_packages.sh
jobs=$(nproc)
export OPENBLAS_NUM_THREADS=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
for bench in build/bench/pelkor_bench_*; do
  args=(--benchmark_min_time=0.01)
  # Whole adaptive solutions take up to seconds: only the small ones, once.
  if [[ $bench == */pelkor_bench_adaptive_solution ]]; then
    args=(--benchmark_min_time=0 --benchmark_filter=/budget_400/)
  fi
  "$bench" "${args[@]}" >/dev/null
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKOR_SANITIZE=ON \
      -DPELKOR_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
