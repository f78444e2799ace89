#!/usr/bin/env bash
# Cross stage: the library and the whole test suite cross-built for 64-bit ARM,
# 32-bit x86, big-endian 64-bit IBM Z (with the examples and their tests),
# little-endian 64-bit POWER and 64-bit RISC-V Linux with Debian's cross
# compilers, the tests run under qemu-user. Optimised builds (the presets'
# RelWithDebInfo), since qemu is slow; valgrind and fuzzing stay native
# (.ci/reliability.sh). Run from .ci/run, or alone as `bash .ci/cross.sh`;
# `bash .ci/cross.sh s390x riscv64` runs those targets only.
#
# The targets build side by side, each with a share of the jobs
# (CMAKE_BUILD_PARALLEL_LEVEL, by default the cores) of at least
# QORM_CROSS_JOBS_PER_TARGET (default 3): on 2 cores one after the other, on
# 15 all five at once. Each target's log is printed whole when all have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

all_presets=(aarch64 i686 s390x ppc64el riscv64)
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=("${all_presets[@]}")

ci_stage "cross: install"
# g++ and clang: the headers-alone check also runs with the host compilers.
# googletest: its sources, built for each target. python3, acl, exfatprogs
# and exfat-fuse: the examples' stream tests (s390x).
ci_install cmake ninja-build g++ clang googletest qemu-user python3 acl exfatprogs exfat-fuse \
  g++-aarch64-linux-gnu g++-i686-linux-gnu g++-s390x-linux-gnu \
  g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu

cores=$CMAKE_BUILD_PARALLEL_LEVEL
per_target=${QORM_CROSS_JOBS_PER_TARGET:-3}
side_by_side=$((cores / per_target))
[ "$side_by_side" -ge 1 ] || side_by_side=1
[ "$side_by_side" -le ${#presets[@]} ] || side_by_side=${#presets[@]}
jobs=$((cores / side_by_side))
[ "$jobs" -ge 1 ] || jobs=1

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# run_target PRESET: the preset's workflow, its log in $logs/PRESET.log, its
# exit status and seconds in $logs/PRESET.status.
run_target() {
  local preset=$1 start status=0
  start=$(date +%s)
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs \
    cmake --workflow --preset "$preset" >"$logs/$preset.log" 2>&1 || status=$?
  echo "$status $(($(date +%s) - start))" >"$logs/$preset.status"
}

# report PRESET: prints the target's log, its counts and the reasons of its
# skipped tests.
report() {
  local preset=$1 status seconds summary skipped
  read -r status seconds <"$logs/$preset.status"
  ci_stage "cross: $preset Linux, tests under qemu-user (${seconds} s)"
  cat "$logs/$preset.log"
  # Each GoogleTest case is a CTest test of its own; skipped tests say why
  # in their output.
  summary=$(grep -E '^[0-9]+% tests passed' "$logs/$preset.log" || echo "no tests run")
  skipped=$(grep -cE '^[[:space:]]*[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$logs/$preset.log" || true)
  echo "ci: $preset: $summary; $skipped skipped; ${seconds} s"
  # The reasons the skipped tests gave: a "SKIPPED: ...", "skipped: ..." or
  # "not marked on this toolchain: ..." line of a script (whether it skipped
  # by its output or its exit code), or the message after GoogleTest's
  # "Skipped".
  grep -E '^[[:space:]]*[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$logs/$preset.log" |
    sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*$/\1/' >"$logs/$preset.skipped" || true
  if [ -s "$logs/$preset.skipped" ] && [ -f "build/$preset/Testing/Temporary/LastTest.log" ]; then
    awk '
      FNR == NR { skipped[$0] = 1; next }
      /^[0-9]+\/[0-9]+ Test: / { name = $3; n = 0 }
      /^Output:$/ { n = 0; capturing = 1; next }
      /^<end of output>$/ {
        capturing = 0
        if (!(name in skipped)) next
        reason = ""
        for (i = 1; i <= n; i++) {
          if (output[i] ~ /(SKIPPED|skipped|not marked on this toolchain): /) { reason = output[i]; break }
          if (output[i] ~ /: Skipped$/ && i < n) { reason = output[i + 1]; break }
        }
        print "ci: " preset " skipped " name ": " reason
      }
      capturing { output[++n] = $0 }' preset="$preset" "$logs/$preset.skipped" \
      "build/$preset/Testing/Temporary/LastTest.log"
  fi
  [ "$status" -eq 0 ]
}

ci_stage "cross: ${presets[*]}, $side_by_side at a time with $jobs jobs each ($cores in all)"
stage_start=$(date +%s)
for preset in "${presets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$side_by_side" ]; do
    wait -n || true
  done
  # From scratch, so that each target's time is its whole build.
  rm -rf "build/$preset"
  run_target "$preset" &
done
wait

failed=()
for preset in "${presets[@]}"; do
  report "$preset" || failed+=("$preset")
done

echo
for preset in "${presets[@]}"; do
  read -r status seconds <"$logs/$preset.status"
  echo "ci: cross $preset: exit $status, ${seconds} s"
done
echo "ci: cross stage: $(($(date +%s) - stage_start)) s with $cores jobs on $(nproc) cores"
if [ ${#failed[@]} -gt 0 ]; then
  echo "ci: cross targets failed: ${failed[*]}"
  exit 1
fi
