#!/usr/bin/env bash
# Rewrites debian/libqormcommon1.symbols from the dynamic symbol table of a
# built library, which the version script cmake/QORMCommon.map makes the
# exported interface and nothing else:
#
#   debian/update-symbols.sh build/package/libQORMCommon.so.1.3.0 1.3.0
#
# (`cmake --workflow --preset symbols` builds the library and runs it, as
# does the symbols target of any native build). VERSION is the version being
# prepared, the project's. A symbol in the last release's symbols file keeps
# the version it has there; every other symbol gets VERSION, whatever the
# file says now. The last release is the newest version that CHANGELOG.md
# dates below VERSION, and its file is the one of the commit that dated it
# (git log -S of its heading), so the clone's history is needed; outside a
# clone the file as it is stands in for it, with a warning.
#
#   debian/update-symbols.sh --check VERSION [FILE]
#
# changes nothing: it fails, naming each, when an entry of FILE (the symbols
# file by default) has another version than the one above, such as a symbol
# newer than the last release that claims the last release's version.
#
# The entries are demangled, (c++), so that one file serves every
# architecture; those of the 64-bit integer parameters (int64_t, uint64_t:
# long on 64-bit targets, long long on 32-bit ones) come in two, tagged
# arch-bits=64 and 32.
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
  [ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 --check VERSION [FILE]" >&2; exit 2; }
  version=$1
  checked=$(realpath "${2:-$(dirname "$0")/libqormcommon1.symbols}")
else
  [ $# -eq 2 ] || { echo "usage: $0 LIBRARY VERSION" >&2; exit 2; }
  library=$(realpath "$1")
  version=$2
fi
cd "$(dirname "$0")/.."
file=debian/libqormcommon1.symbols

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The last release: the newest version CHANGELOG.md dates ("## X.Y.Z — date")
# that sorts below VERSION.
released=""
while read -r candidate; do
  if dpkg --compare-versions "$candidate" lt "$version"; then
    released=$candidate
    break
  fi
done < <(sed -n 's/^## \([0-9][0-9.]*\) — [0-9-]*$/\1/p' CHANGELOG.md)
reference=$work/released.symbols
: >"$reference"
if [ -z "$released" ]; then
  echo "$0: no release before $version in CHANGELOG.md: every symbol is new" >&2
elif commit=$(git log --reverse --format=%H -S"## $released — " -- CHANGELOG.md 2>/dev/null | head -n 1) &&
  [ -n "$commit" ]; then
  git show "$commit:$file" >"$reference" 2>/dev/null || true
  echo "last release $released (commit ${commit:0:12}): $(grep -c '^ ' "$reference" || true) entries"
elif [ $check = 1 ]; then
  echo "$0: the commit that dated $released is not in this clone's history" >&2
  exit 2
else
  echo "$0: warning: no history for $released; the file as it is stands for its symbols" >&2
  cp "$file" "$reference"
fi

# versioned: reads entries ' TAGS"NAME@Base" OLD' on stdin, writes them with
# the version the flow gives them.
versioned() {
  awk -v version="$version" '
    FNR == NR {
      if ($0 ~ /^ /) { key = $0; sub(/ [^ ]+$/, "", key); old[key] = $NF }
      next }
    { key = $0; sub(/ [^ ]+$/, "", key)
      print key, ((key in old) ? old[key] : version) }' "$reference" -
}

if [ $check = 1 ]; then
  grep '^ ' "$checked" >"$work/entries"
  versioned <"$work/entries" >"$work/expected"
  if ! cmp -s "$work/entries" "$work/expected"; then
    echo "$checked: versions that are not the ones the symbols flow gives (in $released's file: its version; new: $version):"
    diff "$work/entries" "$work/expected" | sed -n 's/^< /  has:    /p; s/^> /  should: /p'
    exit 1
  fi
  echo "$checked: $(wc -l <"$work/entries") entries, each at the version of the release that brought it ($version for those after $released)"
  exit 0
fi

soname=$(LC_ALL=C readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ -n "$soname" ] || { echo "$0: $library has no SONAME" >&2; exit 1; }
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
      printf ' %s"%s@Base" -\n' "$tags" "$name"
    done | versioned
} >"$work/new"
mv "$work/new" "$file"
echo "$file: $(grep -c "^ " "$file") entries"
