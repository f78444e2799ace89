#!/usr/bin/env bash
# Fails when the shared library exports anything but the library's public
# classes: their members, static data, virtual tables and type information.
# The classes are named one by one, so an internal class (in
# qormcommon::internal, or one that merely shares the prefix) that lost its
# hidden visibility is caught.
#
#   check_exports.sh LIBRARY [NM]
#
# NM is the target's nm in a cross build (default: nm); the names are
# demangled on the host, which reads every target's C++ mangling.
set -euo pipefail
library=$1
nm=${2:-nm}
classes='QORNEvent|QORNEventListener|QORNEventBus|QORNResult|QORNTaskEvent|QORNStartTaskEvent|QORNEndTaskEvent|QORNConversionStageEvent|QORNIdentifier|QORNIdentifiers|QORNStartTranslateEntityEvent|QORNEndTranslateEntityEvent|QORNTimingInfo'
mangled='9QORNEvent|17QORNEventListener|12QORNEventBus|10QORNResult|13QORNTaskEvent|18QORNStartTaskEvent|16QORNEndTaskEvent|24QORNConversionStageEvent|14QORNIdentifier|15QORNIdentifiers|29QORNStartTranslateEntityEvent|27QORNEndTranslateEntityEvent|14QORNTimingInfo'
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
