#!/usr/bin/env bash
# Reliability stage: every unit-test executable under valgrind, the
# allocation-failure injection, and each fuzz target for a bounded time on a
# copy of its seed corpus. Runs every part, then fails if any part failed.
#
#   bash .ci/reliability.sh
#
# The builds are the valgrind, fuzz and fuzz-ubsan presets', in build/valgrind,
# build/fuzz and build/fuzz-ubsan; QORM_RELIABILITY_BUILD puts them under
# another folder instead.
# QORM_FUZZ_SECONDS (default 20) is the time each fuzz target runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

fuzz_seconds=${QORM_FUZZ_SECONDS:-20}
failed=()

# build_preset PRESET: configures and builds PRESET, in its own binary
# directory or under QORM_RELIABILITY_BUILD, and sets preset_dir to it.
build_preset() {
  if [ -n "${QORM_RELIABILITY_BUILD:-}" ]; then
    preset_dir=$QORM_RELIABILITY_BUILD/$1
    cmake --preset "$1" -B "$preset_dir"
    cmake --build "$preset_dir"
  else
    preset_dir=build/$1
    cmake --preset "$1"
    cmake --build --preset "$1"
  fi
}

ci_stage "reliability: install"
ci_install cmake ninja-build g++ libgtest-dev clang valgrind
# The fuzzers' runtime, for the clang that is installed.
clang_major=$(clang -dumpversion | cut -d. -f1)
ci_install "libclang-rt-$clang_major-dev"

ci_stage "reliability: unit tests under valgrind"
build_preset valgrind
tests_dir=$preset_dir
mapfile -t test_executables < <(find "$tests_dir/test" -type f -executable -name 'qorm_*_test' | sort)
[ ${#test_executables[@]} -gt 0 ] || { echo "no test executables in $tests_dir/test"; exit 1; }
for executable in "${test_executables[@]}"; do
  echo "--- valgrind $(basename "$executable")"
  # Valgrind would also replace an operator new that a test executable
  # defines itself; nouserintercepts keeps those (they allocate with malloc,
  # which valgrind still checks), so counting and failure injection work.
  # Valgrind runs one thread at a time; with its default, unfair lock a
  # thread that never blocks may keep it for good, and a test of two threads
  # meeting inside the library would wait for the second thread forever:
  # --fair-sched=yes hands the lock over in turn.
  if ! valgrind --quiet --error-exitcode=1 --leak-check=full --track-origins=yes \
      --fair-sched=yes --soname-synonyms=somalloc=nouserintercepts \
      "$executable" --gtest_brief=1; then
    failed+=("valgrind $(basename "$executable")")
  fi
done

# Run through CTest, which preloads the shim that refuses CLOCK_BOOTTIME and
# runs the test under valgrind (found when the preset was configured).
echo "--- valgrind qorm_clock_fallback_test, CLOCK_BOOTTIME refused"
if ! ctest --test-dir "$tests_dir" -R '^qorm_clock_fallback_test$' --output-on-failure; then
  failed+=("valgrind qorm_clock_fallback_test")
fi

ci_stage "reliability: allocation-failure injection"
allocation_test=$tests_dir/test/reliability/qorm_allocation_failure_test
if "$allocation_test" --gtest_brief=1 >"$tests_dir/allocation-failure.log" 2>&1; then
  grep 'failure points exercised' "$tests_dir/allocation-failure.log"
else
  cat "$tests_dir/allocation-failure.log"
  failed+=("allocation-failure injection")
fi

# fuzz_all BUILD LABEL: runs every fuzz target of BUILD from its seed corpus.
fuzz_all() {
  local dir=$1 label=$2
  for corpus in fuzz/corpus/*/; do
    target=$(basename "$corpus")
    echo "--- fuzz $target ($label)"
    rm -rf "$work/$target" "$work/$target-artifacts"
    mkdir -p "$work/$target" "$work/$target-artifacts"
    cp "$corpus"* "$work/$target/"
    # libFuzzer exits non-zero on any finding: a crash, a sanitizer report, a
    # leak, a failed model check, a timeout.
    if "$dir/fuzz/qorm_fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" \
        "$work/$target" >"$work/$target.log" 2>&1; then
      grep -E '^stat::number_of_executed_units' "$work/$target.log" | sed "s/^/$target: /"
    else
      grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)' "$work/$target.log" | tail -n 60
      for artifact in "$work/$target-artifacts"/*; do
        [ -e "$artifact" ] && echo "reproducer $(basename "$artifact"): $(base64 -w0 "$artifact")"
      done
      failed+=("fuzz $target ($label)")
    fi
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ci_stage "reliability: fuzz targets under ASan, ${fuzz_seconds}s each"
build_preset fuzz
fuzz_all "$preset_dir" ASan

# ASan never hands a freed address out again; the allocator does, and a
# delivery must stay exact then too: the same targets with UBSan alone.
ci_stage "reliability: fuzz targets without ASan, ${fuzz_seconds}s each"
build_preset fuzz-ubsan
fuzz_all "$preset_dir" "without ASan"

echo
if [ ${#failed[@]} -gt 0 ]; then
  printf 'reliability: FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "reliability: all parts passed"
