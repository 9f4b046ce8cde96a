#!/usr/bin/env bash
# Builds and runs every test twice: in the release build, and built with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run).
# The benchmarks are built and each runs once, briefly, to show they work.
# The installed kernel builds and runs the examples through CMake, and the
# C example through pkg-config.  Last, every export's fuzz target replays
# its corpus and runs a fixed number of fresh inputs in the clang build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_packages.sh
jobs=$(nproc)
export OPENBLAS_NUM_THREADS=1
# Each stage's time closes its output, so a slow stage shows at once.
stage_start=$SECONDS
stage_done() {
  echo "stage $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
stage_done "release build and tests"
for bench in build/bench/pelkor_bench_*; do
  args=(--benchmark_min_time=0.01)
  # Whole adaptive solutions take up to seconds: only the small ones, once.
  if [[ $bench == */pelkor_bench_adaptive_solution ]]; then
    args=(--benchmark_min_time=0 --benchmark_filter=/budget_400/)
  fi
  # Clouds of up to 20,000 points: the smallest one, once.
  if [[ $bench == */pelkor_bench_tetrahedralisation || $bench == */pelkor_bench_triangle_surface ]]; then
    args=(--benchmark_min_time=0 --benchmark_filter='/400$|/points:400$')
  fi
  # The extraction on the largest surfaces takes seconds: the 100-point one, once.
  if [[ $bench == */pelkor_bench_triangle_extraction ]]; then
    args=(--benchmark_min_time=0 --benchmark_filter='/points:100$')
  fi
  # Meshes of 260 and 5,000 triangles: the small one, once.
  if [[ $bench == */pelkor_bench_mesh_flattening ]]; then
    args=(--benchmark_min_time=0 --benchmark_filter='/260$')
  fi
  # Whole flattened solutions: SADDLE(5), once.
  if [[ $bench == */pelkor_bench_flattening_strategy ]]; then
    args=(--benchmark_min_time=0 --benchmark_filter='/sides:5/')
  fi
  # A whole plug-in session loads the module and solves twice: once.
  if [[ $bench == */pelkor_bench_plugin_session ]]; then
    args=(--benchmark_min_time=0)
  fi
  "$bench" "${args[@]}" >/dev/null
done
stage_done "benchmarks"

# Installed into an empty prefix, the kernel must serve a program of its
# own, found once through its CMake package and once through pkg-config.
prefix=$(mktemp -d)
consumer=$(mktemp -d)
trap 'rm -rf "$prefix" "$consumer"' EXIT
cmake --install build --prefix "$prefix"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build/CMakeCache.txt)
cmake -S examples -B "$consumer/cmake" -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$consumer/cmake"
"$consumer/cmake/pelkor_example"
"$consumer/cmake/pelkor_c_example"
pelkor_flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs pelkor-kernel)
# shellcheck disable=SC2086  # the flags are separate words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror examples/pelkor_c_example.c $pelkor_flags -lm \
   -Wl,-rpath,"$prefix/$libdir" -o "$consumer/pelkor_c_example"
"$consumer/pelkor_c_example"
stage_done "installed kernel"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKOR_SANITIZE=ON \
      -DPELKOR_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
stage_done "sanitizer build and tests"

# Fuzzing smoke run, a fixed length per target and all targets at once over
# the cores: any crash, sanitizer report, leak, timeout or broken check
# fails the run.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKOR_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
fuzz_logs=$(mktemp -d)
trap 'rm -rf "$prefix" "$consumer" "$fuzz_logs"' EXIT
fuzz_one() {
  local program=$1 export=${1##*/pelkor_fuzz_}
  local corpus=tests/fuzz/corpus/$export
  local findings=build-fuzz/findings/$export
  local scratch
  scratch=$(mktemp -d)
  mkdir -p "$findings"
  # 10,000 executions, the replay of the corpus and regressions included;
  # a crashing input stays in build-fuzz/findings/<export>/.
  local inputs=("$scratch" "$corpus")
  [[ -d tests/fuzz/regressions/$export ]] && inputs+=("tests/fuzz/regressions/$export")
  "$program" -runs=10000 -seed=1 -timeout=30 -artifact_prefix="$findings/" "${inputs[@]}" \
    >"$fuzz_logs/$export.log" 2>&1
  local status=$?
  rm -rf "$scratch"
  ((status == 0)) || { echo "fuzz target $export failed:"; tail -40 "$fuzz_logs/$export.log"; }
  return "$status"
}
export -f fuzz_one
export fuzz_logs
ls build-fuzz/tests/fuzz/pelkor_fuzz_VK_* | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
stage_done "fuzzing smoke run"
