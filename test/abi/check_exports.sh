#!/usr/bin/env bash
# Fails when the shared library exports anything but the library's classes:
# their members, static data, virtual tables and type information.
#
#   check_exports.sh LIBRARY [NM]
#
# NM is the target's nm in a cross build (default: nm); the names are
# demangled on the host, which reads every target's C++ mangling.
set -euo pipefail
library=$1
nm=${2:-nm}
symbols=$("$nm" -D --defined-only "$library" | awk '{print $3}' | c++filt)
[ -n "$symbols" ] || { echo "no exported symbols in $library"; exit 1; }
stray=$(printf '%s\n' "$symbols" |
  grep -v -E '^(QORN[A-Za-z]*::|vtable for QORN|typeinfo for QORN|typeinfo name for QORN)' |
  # AddressSanitizer adds an ODR indicator beside each exported variable.
  grep -v -E '^__odr_asan\._ZN[0-9]+QORN' || true)
if [ -n "$stray" ]; then
  echo "symbols exported that are not the library's classes:"
  printf '%s\n' "$stray"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) exported symbols, all of the library's classes"
