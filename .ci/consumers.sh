#!/usr/bin/env bash
# Builds and runs a consumer of an installed library twice: through
# find_package (test/consumer's find-package preset) and through pkg-config
# with the compiler alone; then the tutorial with pkg-config, as the README
# shows, its output compared. The installation is copied elsewhere before the
# pkg-config builds, which proves the .pc file relocatable (or, naming
# /usr, told its new prefix).
#
#   bash .ci/consumers.sh            installs this tree with the consumers
#                                    preset, into build/consumers/install
#   bash .ci/consumers.sh PREFIX     uses the installation under PREFIX (for
#                                    one, the /usr of unpacked .deb files)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

if [ $# -ge 1 ]; then
  prefix=$(cd "$1" && pwd)
  ci_stage "consumers of the installation in $1"
else
  prefix=$PWD/build/consumers/install
  ci_stage "installed package from separate consumers"
fi
ci_install cmake ninja-build g++ pkg-config

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -eq 0 ]; then
  rm -rf "$prefix"
  cmake --workflow --preset consumers
fi

echo "consumer: find_package in $prefix"
# --fresh: the cache would keep the package found in another prefix before.
(cd test/consumer && QORM_CONSUMER_PREFIX=$prefix cmake --workflow --preset find-package --fresh)

echo "consumer: pkg-config (installation copied elsewhere)"
cp -a "$prefix" "$work/moved"
pcdir=$(dirname "$(find "$work/moved" -name QORMCommon.pc)")
# A .pc under /usr or /usr/local names its prefix; moved, it is told the new
# one. Elsewhere it finds the prefix relative to itself.
pc=(pkg-config)
if grep -x 'prefix=/.*' "$pcdir/QORMCommon.pc" >/dev/null; then
  pc+=(--define-variable=prefix="$work/moved")
fi
libdir=$(PKG_CONFIG_PATH="$pcdir" "${pc[@]}" --variable=libdir QORMCommon)
# shellcheck disable=SC2046
c++ -std=c++11 -Wall -Wextra -Wpedantic -Werror test/consumer/main.cpp \
  $(PKG_CONFIG_PATH="$pcdir" "${pc[@]}" --cflags --libs QORMCommon) \
  -o "$work/pc-consumer"
# Outside the system's library directories the loader needs to be told.
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer"

echo "consumer: the tutorial, as the README builds it with pkg-config"
# shellcheck disable=SC2046
c++ -std=c++11 -Wall -Wextra -Wpedantic -Werror examples/tutorial/*.cpp \
  $(PKG_CONFIG_PATH="$pcdir" "${pc[@]}" --cflags --libs QORMCommon) \
  -o "$work/qorm-tutorial"
LD_LIBRARY_PATH="$libdir" "$work/qorm-tutorial" >"$work/tutorial.txt"
diff -u examples/tutorial/expected.txt "$work/tutorial.txt"
