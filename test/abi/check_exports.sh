#!/usr/bin/env bash
# Fails when the shared library exports anything but the library's public
# classes: their members, static data, virtual tables and type information.
# The classes are named one by one (in public_classes.sh), so an internal
# class (in qormcommon::internal, or one that merely shares the prefix) that
# lost its hidden visibility is caught.
#
#   check_exports.sh LIBRARY [NM]
#
# NM is the target's nm in a cross build (default: nm); the names are
# demangled on the host, which reads every target's C++ mangling.
set -euo pipefail
library=$1
nm=${2:-nm}
# shellcheck source=test/abi/public_classes.sh
source "$(dirname "${BASH_SOURCE[0]}")/public_classes.sh"
symbols=$("$nm" -D --defined-only "$library" | awk '{print $3}' | c++filt)
[ -n "$symbols" ] || { echo "no exported symbols in $library"; exit 1; }
stray=$(printf '%s\n' "$symbols" |
  grep -v -E "^(($classes)::|(vtable|typeinfo|typeinfo name) for ($classes)\$)" |
  # AddressSanitizer adds an ODR indicator beside each exported variable.
  grep -v -E "^__odr_asan\._ZN($mangled)" || true)
if [ -n "$stray" ]; then
  echo "symbols exported that are not the library's public classes:"
  printf '%s\n' "$stray"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) exported symbols, all of the library's public classes"
