#!/usr/bin/env bash
# Compares the binary interface of the built library with the committed
# baseline. Fails on any change but added functions and variables: a changed
# layout, virtual table or signature, a removed symbol. Additions pass and are
# listed, since a host built against the baseline still runs with them.
#
#   check_abi.sh ABIDIFF BASELINE.abi LIBRARY
#
# The baseline holds only the types of the public headers. The library is
# read whole, not filtered by headers: abidiff's header filter also hides
# changes to public classes (a reordered member, a shifted virtual slot), and
# every type reachable from an exported operation is public anyway.
set -uo pipefail
abidiff=$1
baseline=$2
library=$3

report=$("$abidiff" --no-show-locs "$baseline" "$library")
status=$?
# abidiff's exit status is a bit set: 1 error, 2 usage error, 4 ABI change,
# 8 incompatible change. Status 4 is also what mere additions give, and what a
# virtual function inserted in the middle of a class gives (it shows as a
# changed function whose class gained a slot), so the summaries decide: an
# addition removes and changes nothing.
if [ "$status" -eq 0 ]; then
  echo "ABI identical to the baseline"
  exit 0
fi
if [ "$status" -eq 4 ] &&
  ! printf '%s\n' "$report" | grep -q -E 'summary: [1-9][0-9]* Removed|, [1-9][0-9]* Changed'; then
  echo "ABI compatible with the baseline; additions:"
  printf '%s\n' "$report"
  exit 0
fi
echo "ABI differs from the baseline ($baseline), abidiff status $status:"
printf '%s\n' "$report"
echo "If the change is meant for the next major version, refresh the"
echo "baseline (see CONTRIBUTING.md) in the same commit."
exit 1
