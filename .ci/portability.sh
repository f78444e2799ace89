#!/usr/bin/env bash
# Portability stages: the library and tests built with Clang, and the Windows
# DLL cross-built with MinGW-w64 and tested under Wine. Both suites include
# the headers-alone checks (GCC and Clang, C++11 to C++23; the cross build
# adds the MinGW compiler). Run from .ci/run, or alone as
# `bash .ci/portability.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "portability: install"
ci_install cmake ninja-build libgtest-dev pkg-config python3 clang \
  g++-mingw-w64-x86-64-posix wine64 wine

ci_stage "portability: Clang build and tests"
cmake --workflow --preset clang

# The mingw preset builds in build/mingw. Starting the server here, before
# CTest, keeps one server for the whole suite and shows the prefix's creation
# as a step of its own; configuring first writes the environment the tests
# run Wine with (build/mingw/wine.env, from test/windows/Wine.cmake).
ci_stage "portability: Wine prefix"
mingw_build=build/mingw
cmake --preset mingw >/dev/null
mapfile -t wine_env <"$mingw_build/wine.env"
stop_wine() {
  env "${wine_env[@]}" sh test/windows/wine_prefix.sh stop ci || true
}
trap stop_wine EXIT
env "${wine_env[@]}" sh test/windows/wine_prefix.sh start wine ci

ci_stage "portability: Windows DLL (MinGW-w64) tests under Wine"
cmake --workflow --preset mingw

# Every GoogleTest executable prints one "[==========] N tests from M test
# suites ran." line; CTest keeps the output of the last run.
log=$mingw_build/Testing/Temporary/LastTest.log
read -r cases executables < <(awk '
  /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran/ {cases += $2; runs++}
  END {print cases + 0, runs + 0}' "$log")
[ "$executables" -gt 0 ] || { echo "ci: no GoogleTest output in $log"; exit 1; }
echo "ci: $cases test cases in $executables executables ran under Wine"
