#!/usr/bin/env bash
# Builds the Debian packages and the binary tarball (the package preset),
# checks their names, contents and dependencies, unpacks the .deb files into
# a scratch root with dpkg-deb -x and the tarball elsewhere, and builds the
# consumers against both. Then makes the source tarball (the source-package
# preset), checks its layout, and from the unpacked tree builds and installs a
# release as the README says, with consumers against that install.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "Debian packages and tarball, consumers of the unpacked packages"
ci_install cmake ninja-build g++ pkg-config dpkg-dev binutils git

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
tarball=build/package/QORMCommon-${version}-Linux.tar.gz
[ -f "$tarball" ] || fail "no tarball"
# Listings are searched with a grep that reads them whole: `grep -q` may quit
# at its first match, and the lister's SIGPIPE then fails the pipeline.
for deb in "$runtime_deb" "$dev_deb"; do
  echo "--- $deb"
  dpkg-deb -f "$deb" Package Version Depends
  dpkg-deb -c "$deb" | awk '{print "  " $6, $7, $8}'
done
dpkg-deb -c "$runtime_deb" | grep "/$soname -> " >/dev/null || fail "runtime lacks $soname"
dpkg-deb -c "$runtime_deb" | grep '/include/\|\.so -> ' >/dev/null && fail "runtime holds development files"
dpkg-deb -c "$dev_deb" | grep '/libQORMCommon\.so -> ' >/dev/null || fail "development package lacks the .so link"
for file in QORMCommon/QORMCommon.h QORMCommon/Version.h QORMCommonConfig.cmake QORMCommon.pc; do
  dpkg-deb -c "$dev_deb" | grep "$file" >/dev/null || fail "development package lacks $file"
done
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "$runtime (= $version)" ] ||
  fail "development package must depend on $runtime (= $version)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$runtime_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
bash .ci/consumers.sh "$root/usr"

# The binary tarball is a prefix: include/ and lib/ right under one top folder.
echo "--- $tarball"
tops=$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u)
[ "$tops" = "QORMCommon-${version}-Linux" ] || fail "tarball top folders: $tops"
tar -tzf "$tarball" | grep "^QORMCommon-${version}-Linux/include/QORMCommon/QORMCommon.h$" >/dev/null ||
  fail "tarball lacks include/QORMCommon/QORMCommon.h under its top folder"
tar -tzf "$tarball" | grep "^QORMCommon-${version}-Linux/lib/.*libQORMCommon\.so\.1$" >/dev/null ||
  fail "tarball lacks lib/.../libQORMCommon.so.1 under its top folder"
mkdir "$root/binary"
tar -xzf "$tarball" -C "$root/binary"
bash .ci/consumers.sh "$root/binary/QORMCommon-${version}-Linux"

# The source tarball: the committed tree under one top folder.
rm -rf build/source-package
cmake --workflow --preset source-package
source_tarball=build/source-package/QORMCommon-${version}.tar.gz
[ -f "$source_tarball" ] || fail "no source tarball"
(cd build/source-package && sha256sum -c "QORMCommon-${version}.tar.gz.sha256") ||
  fail "source tarball and its .sha256 differ"
echo "--- $source_tarball"
tops=$(tar -tzf "$source_tarball" | cut -d/ -f1 | sort -u)
[ "$tops" = "QORMCommon-${version}" ] || fail "source tarball top folders: $tops"
tar -tzf "$source_tarball" | grep -E "^QORMCommon-${version}/(\.git|build)(/|$)" &&
  fail "source tarball holds .git or build output"
[ "$(tar -tzf "$source_tarball" | grep -vc '/$')" = "$(git ls-files | wc -l)" ] ||
  fail "source tarball and git ls-files list different numbers of files"

# From the unpacked source tarball, the README's release recipe.
mkdir "$root/source"
tar -xzf "$source_tarball" -C "$root/source"
(cd "$root/source/QORMCommon-${version}" &&
  cmake --workflow --preset release &&
  cmake --install build/release --prefix "$root/release")
bash .ci/consumers.sh "$root/release"
