#!/usr/bin/env bash
# Cross stages: the library and the whole test suite cross-built for 64-bit
# ARM Linux and 32-bit x86 Linux with Debian's cross compilers, the tests run
# under qemu-user. Optimised builds (the presets' RelWithDebInfo), since qemu
# is slow; valgrind and fuzzing stay native (.ci/reliability.sh). Run from
# .ci/run, or alone as `bash .ci/cross.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "cross: install"
# g++ and clang: the headers-alone check also runs with the host compilers.
# googletest: its sources, built for each target.
ci_install cmake ninja-build g++ clang googletest qemu-user \
  g++-aarch64-linux-gnu g++-i686-linux-gnu

for preset in aarch64 i686; do
  ci_stage "cross: $preset Linux, tests under qemu-user"
  log=$(mktemp)
  cmake --workflow --preset "$preset" 2>&1 | tee "$log"
  # Each GoogleTest case is a CTest test of its own; skipped tests say why
  # in their output.
  summary=$(grep -E '^[0-9]+% tests passed' "$log")
  skipped=$(grep -cE '^[[:space:]]*[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true)
  echo "ci: $preset: $summary; $skipped skipped"
  # The reasons the skipped tests gave: a "SKIPPED: ..." line of a script,
  # or the message after GoogleTest's "Skipped".
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; n = 0 }
    /^Output:$/ { n = 0; capturing = 1; next }
    /^<end of output>$/ { capturing = 0 }
    capturing { output[++n] = $0 }
    /^Skip regular expression found/ {
      reason = ""
      for (i = 1; i <= n; i++) {
        if (output[i] ~ /SKIPPED: /) { reason = output[i]; break }
        if (output[i] ~ /: Skipped$/ && i < n) { reason = output[i + 1]; break }
      }
      print "ci: " preset " skipped " name ": " reason
    }' preset="$preset" "build/$preset/Testing/Temporary/LastTest.log"
  rm -f "$log"
done
