#!/usr/bin/env bash
# Builds the kernel, the stand-in host and the plug-in, and runs one user
# session of the plug-in on the host.  It builds in a directory of its own:
# its settings (no tests, no benchmarks) must not stay behind in the cache
# that run_tests.sh uses.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_packages.sh
cmake -S . -B build-session-example -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
      -DPELKOR_BUILD_BENCH=OFF
cmake --build build-session-example -j "$(nproc)" --target pelkor_session_example
OPENBLAS_NUM_THREADS=1 build-session-example/examples/pelkor_session_example "$@"
