#!/usr/bin/env bash
# The README's main command: builds qorn-demo and runs it on the shipped data
# (the demo workflow). Run from .ci/run, or alone as `bash .ci/demo.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "demo (the README's main command)"
ci_install cmake ninja-build g++
cmake --workflow --preset demo
