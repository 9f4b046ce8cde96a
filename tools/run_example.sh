#!/usr/bin/env bash
# Builds the kernel and runs the example that drives it through its public
# interface.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DPELKOR_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)" --target pelkor_example
OPENBLAS_NUM_THREADS=1 build/examples/pelkor_example
