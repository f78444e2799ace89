#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (the asan-ubsan workflow). Run from .ci/run, or alone as
# `bash .ci/sanitizers.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "tests under ASan and UBSan"
ci_install cmake ninja-build g++ libgtest-dev pkg-config python3 acl
cmake --workflow --preset asan-ubsan
