#!/usr/bin/env bash
# Optimised stage: the whole test suite against the library built as the
# default preset builds it for users (RelWithDebInfo, GCC -O2), where the
# optimiser may drop what a Debug build keeps. Run from .ci/run, or alone as
# `bash .ci/optimised.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "tests in the optimised build (RelWithDebInfo)"
ci_install cmake ninja-build g++ libgtest-dev pkg-config python3 acl exfatprogs exfat-fuse
cmake --workflow --preset test-release
