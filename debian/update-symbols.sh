#!/usr/bin/env bash
# Rewrites debian/libqormcommon1.symbols from the dynamic symbol table of a
# built library, which the version script cmake/QORMCommon.map makes the
# exported interface and nothing else:
#
#   debian/update-symbols.sh build/package/libQORMCommon.so.1.2.0 1.2.0
#
# (`cmake --workflow --preset symbols` builds the library and runs it, as
# does the symbols target of any native build). A symbol already in the
# file keeps the version it came with; a new one gets VERSION. The entries
# are demangled, (c++), so that one file serves every architecture; those of
# the 64-bit integer parameters (int64_t, uint64_t: long on 64-bit targets,
# long long on 32-bit ones) come in two, tagged arch-bits=64 and 32.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 LIBRARY VERSION" >&2; exit 2; }
library=$1
version=$2
cd "$(dirname "$0")/.."
file=debian/libqormcommon1.symbols
soname=$(LC_ALL=C readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ -n "$soname" ] || { echo "$0: $library has no SONAME" >&2; exit 1; }

new=$(mktemp)
trap 'rm -f "$new"' EXIT
{
  echo "$soname libqormcommon1 #MINVER#"
  echo "* Build-Depends-Package: libqormcommon-dev"
  # Demangled names, each once (a constructor's or destructor's variants
  # demangle alike, and one (c++) entry matches them all).
  LC_ALL=C nm -D --defined-only "$library" | awk '{print $3}' | c++filt | LC_ALL=C sort -u |
    while IFS= read -r name; do
      if [[ $name == *"("*long* ]]; then
        params=${name#*\(}
        printf '%s\t%s\n' "(arch-bits=64|c++)" "$name" \
          "(arch-bits=32|c++)" "${name%%\(*}($(printf '%s' "$params" | sed 's/\blong\b/long long/g')"
      else
        printf '%s\t%s\n' "(c++)" "$name"
      fi
    done |
    while IFS=$'\t' read -r tags name; do
      # The version the symbol came with, or this one for a new symbol.
      old=""
      if [ -f "$file" ]; then
        old=$(grep -F " $tags\"$name@Base\" " "$file" | awk '{print $NF}') || true
      fi
      printf ' %s"%s@Base" %s\n' "$tags" "$name" "${old:-$version}"
    done
} >"$new"
mv "$new" "$file"
trap - EXIT
echo "$file: $(grep -c "^ " "$file") entries"
