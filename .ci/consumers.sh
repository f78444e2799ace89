#!/usr/bin/env bash
# Installs the library into a scratch prefix, then builds and runs a consumer
# against it twice: through find_package and through pkg-config. The install
# is moved before the pkg-config build, which proves the .pc file relocatable.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQORM_BUILD_TESTS=OFF -DQORM_BUILD_EXAMPLES=OFF -DQORM_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_INSTALL_PREFIX="$work/prefix" >/dev/null
cmake --build "$work/build"
cmake --install "$work/build" >/dev/null

echo "consumer: find_package"
cmake -S test/consumer -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer"
"$work/consumer/consumer"

echo "consumer: pkg-config (installation moved)"
mv "$work/prefix" "$work/moved"
pcdir=$(dirname "$(find "$work/moved" -name QORMCommon.pc)")
libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir QORMCommon)
# shellcheck disable=SC2046
c++ -std=c++11 -Wall -Wextra -Wpedantic -Werror test/consumer/main.cpp \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs QORMCommon) \
  -o "$work/pc-consumer"
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer"
