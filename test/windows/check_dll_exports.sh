#!/usr/bin/env bash
# Fails when the DLL's export table holds anything but the library's public
# classes, named one by one (in ../abi/public_classes.sh): their members,
# static data, virtual tables and type information. On Windows nothing is
# hidden by default; only what QORMCOMMON_API marks dllexport may be listed.
#
#   check_dll_exports.sh OBJDUMP CXXFILT QORMCommon.dll
set -euo pipefail
objdump=$1
cxxfilt=$2
library=$3
# shellcheck source=test/abi/public_classes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../abi/public_classes.sh"
# The names follow the "[Ordinal/Name Pointer] Table" heading, one per line
# as "[ n] name", up to the next blank line.
names=$("$objdump" -p "$library" |
  awk '/\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
       table && /^[[:space:]]*$/ {table = 0}
       table && /^[[:space:]]*\[/ {sub(/^[[:space:]]*\[[^]]*\][[:space:]]*/, ""); print}')
[ -n "$names" ] || { echo "no exported names in $library"; exit 1; }
symbols=$(printf '%s\n' "$names" | "$cxxfilt")
stray=$(printf '%s\n' "$symbols" |
  grep -v -E "^(($classes)::|(vtable|typeinfo|typeinfo name) for ($classes)\$)" || true)
if [ -n "$stray" ]; then
  echo "names exported that are not the library's public classes:"
  printf '%s\n' "$stray"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) exported names, all of the library's public classes"
