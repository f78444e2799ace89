#!/usr/bin/env bash
# Builds and runs a consumer of an installed library twice: through
# find_package and through pkg-config. The installation is copied elsewhere
# before the pkg-config build, which proves the .pc file relocatable.
#
#   bash .ci/consumers.sh            installs this tree into a scratch prefix
#   bash .ci/consumers.sh PREFIX     uses the installation under PREFIX (for
#                                    one, the /usr of unpacked .deb files)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
  prefix=$(cd "$1" && pwd)
else
  prefix="$work/prefix"
  cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQORM_BUILD_TESTS=OFF -DQORM_BUILD_EXAMPLES=OFF -DQORM_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/build"
  cmake --install "$work/build" >/dev/null
fi

echo "consumer: find_package in $prefix"
cmake -S test/consumer -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer"
"$work/consumer/consumer"

echo "consumer: pkg-config (installation copied elsewhere)"
cp -a "$prefix" "$work/moved"
pcdir=$(dirname "$(find "$work/moved" -name QORMCommon.pc)")
libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir QORMCommon)
# shellcheck disable=SC2046
c++ -std=c++11 -Wall -Wextra -Wpedantic -Werror test/consumer/main.cpp \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs QORMCommon) \
  -o "$work/pc-consumer"
# Outside the system's library directories the loader needs to be told.
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer"
