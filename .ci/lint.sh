#!/usr/bin/env bash
# Lint stage: every tracked C++ file as .clang-format lays it out, and
# clang-tidy (.clang-tidy: naming and a few bugprone checks) over the
# library's sources with the compile database of the lint preset, warnings as
# errors. Run from .ci/run, or alone as `bash .ci/lint.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "lint: clang-format and clang-tidy"
# clang and g++: the compile database names clang++, which finds g++'s
# standard library.
ci_install cmake ninja-build g++ clang clang-format-14 clang-tidy-14 git

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
[ ${#sources[@]} -gt 0 ] || { echo "lint: no C++ files tracked"; exit 1; }
echo "lint: clang-format-14 over ${#sources[@]} files"
clang-format-14 --dry-run --Werror "${sources[@]}"

# Configuring writes compile_commands.json and the generated headers; the
# library is never built here.
cmake --preset lint >/dev/null
echo "lint: clang-tidy-14 over src/"
run-clang-tidy-14 -quiet -p build/lint -clang-tidy-binary clang-tidy-14 \
  "^$PWD/src/" >build/lint/clang-tidy.log 2>&1 || {
  # run-clang-tidy colours its output and lists every command it ran.
  sed 's/\x1b\[[0-9;]*m//g' build/lint/clang-tidy.log |
    grep -vE '^clang-tidy-14 |^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter'
  echo "lint: clang-tidy found problems"
  exit 1
}
echo "lint: passed"
