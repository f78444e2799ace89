#!/usr/bin/env bash
# CI stage: the benchmarks keep compiling. Configures and builds the bench
# preset and runs nothing; timing runs are bench/run's business.
# QORM_BENCH_BUILD_DIR builds elsewhere than the preset's build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "benchmarks: build (no timing run)"

ci_install cmake ninja-build g++ pkg-config \
  libbenchmark-dev libboost-dev libsigc++-3.0-dev

if [ -n "${QORM_BENCH_BUILD_DIR:-}" ]; then
  cmake --preset bench -B "$QORM_BENCH_BUILD_DIR"
  cmake --build "$QORM_BENCH_BUILD_DIR"
else
  cmake --preset bench
  cmake --build --preset bench
fi
