#!/usr/bin/env bash
# Builds the Debian packages and the tarball (the package preset), checks
# their names, contents and dependencies, unpacks the .deb files into a
# scratch root with dpkg-deb -x, and builds the consumers against that root.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "Debian packages and tarball, consumers of the unpacked packages"
ci_install cmake ninja-build g++ pkg-config dpkg-dev binutils

rm -rf build/package
cmake --workflow --preset package

version=$(sed -n 's/^#define QORMCOMMON_VERSION_STRING "\(.*\)"$/\1/p' \
  build/package/include/QORMCommon/Version.h)
soname=$(objdump -p build/package/libQORMCommon.so | awk '$1 == "SONAME" {print $2}')
# libQORMCommon.so.1 -> libqormcommon1, as Debian names a library's package.
runtime=$(printf '%s' "$soname" | sed 's/\.so\./ /' | awk '{print tolower($1) $2}')
runtime_deb=build/package/${runtime}_${version}_$(dpkg --print-architecture).deb
dev_deb=build/package/libqormcommon-dev_${version}_$(dpkg --print-architecture).deb

fail() { echo "packages: $*"; exit 1; }
[ -f "$runtime_deb" ] || fail "no runtime package $runtime_deb for SONAME $soname"
[ -f "$dev_deb" ] || fail "no development package $dev_deb"
[ -f "build/package/QORMCommon-${version}-Linux.tar.gz" ] || fail "no tarball"
for deb in "$runtime_deb" "$dev_deb"; do
  echo "--- $deb"
  dpkg-deb -f "$deb" Package Version Depends
  dpkg-deb -c "$deb" | awk '{print "  " $6, $7, $8}'
done
dpkg-deb -c "$runtime_deb" | grep -q "/$soname -> " || fail "runtime lacks $soname"
dpkg-deb -c "$runtime_deb" | grep -q '/include/\|\.so -> ' && fail "runtime holds development files"
dpkg-deb -c "$dev_deb" | grep -q '/libQORMCommon\.so -> ' || fail "development package lacks the .so link"
for file in QORMCommon/QORMCommon.h QORMCommon/Version.h QORMCommonConfig.cmake QORMCommon.pc; do
  dpkg-deb -c "$dev_deb" | grep -q "$file" || fail "development package lacks $file"
done
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "$runtime (= $version)" ] ||
  fail "development package must depend on $runtime (= $version)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$runtime_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
bash .ci/consumers.sh "$root/usr"
