#!/usr/bin/env bash
# Builds the kernel and runs the example that drives it through its public
# interface.  It builds in a directory of its own: its settings (no tests,
# no benchmarks) must not stay behind in the cache that run_tests.sh uses.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_packages.sh
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
      -DPELKOR_BUILD_BENCH=OFF
cmake --build build-example -j "$(nproc)" --target pelkor_example
OPENBLAS_NUM_THREADS=1 build-example/examples/pelkor_example
