#!/usr/bin/env bash
# The README's main command: builds qorn-demo and runs it on the shipped data
# (the demo workflow); then opens the demo's trace in a viewer, speedscope in
# headless Chromium. Run from .ci/run, or alone as `bash .ci/demo.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "demo (the README's main command)"
ci_install cmake ninja-build g++
cmake --workflow --preset demo

ci_stage "demo: the sample's trace, and one of hostile texts, in speedscope (headless Chromium)"
ci_install cmake ninja-build g++ libgtest-dev pkg-config python3 nodejs chromium
# Debian's npm, unless the node installed brings its own (NodeSource's does,
# and conflicts with Debian's).
command -v npm >/dev/null || ci_install npm
cmake --preset test-release
cmake --build build/test-release --target qorn-demo
# speedscope and puppeteer-core from the npm registry, into a folder of the
# build (never committed). Where the registry cannot be reached the test
# skips and says why.
viewer=build/test-release/viewer
mkdir -p "$viewer"
if ! (cd "$viewer" && timeout 600 npm install --no-audit --no-fund --loglevel=error \
        speedscope@1.25.0 puppeteer-core@24.43.1); then
  echo "ci: npm could not install speedscope and puppeteer-core: the viewer test skips"
fi
ctest --test-dir build/test-release -R '^QornDemo\.Trace\.(OpensInSpeedscope|HostileTextsOpenInSpeedscope)$' \
  --output-on-failure
