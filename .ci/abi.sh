#!/usr/bin/env bash
# The binary interface against the committed baseline (the abi preset).
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "ABI against the baseline (abidiff)"
ci_install cmake ninja-build g++ libgtest-dev abigail-tools
cmake --workflow --preset abi
