#!/usr/bin/env bash
# Builds the API reference (the docs preset); Doxygen fails on any warning.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "API reference (Doxygen, warnings as errors)"
ci_install cmake ninja-build g++ doxygen
rm -rf build/docs
cmake --workflow --preset docs
test -f build/docs/docs/html/index.html
