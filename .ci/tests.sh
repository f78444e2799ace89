#!/usr/bin/env bash
# The README's test command: the test workflow (Debug build, every test).
# Run from .ci/run, or alone as `bash .ci/tests.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "tests (the README's test command)"
# python3: the qorn-demo stream tests; acl: their ACL case (setfacl, getfacl).
# exfatprogs, exfat-fuse: their exFAT case (no hard links, no case).
ci_install cmake ninja-build g++ libgtest-dev pkg-config python3 acl exfatprogs exfat-fuse
cmake --workflow --preset test
