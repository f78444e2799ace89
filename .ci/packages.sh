#!/usr/bin/env bash
# Builds the Debian packages and the binary tarball (the package preset) and
# checks them as a distribution would: lintian --pedantic with no error,
# warning or pedantic finding; the control files (shlibs, symbols, the
# ldconfig trigger, Multi-Arch); the stripped library and its debug
# information by build id; copyright and changelog; the dependency that
# dpkg-shlibdeps gives a program linked against the packaged library; the
# .pc file under /usr; the tarball's members, owners and LICENSE. The
# package build itself holds the exported symbols to debian/'s symbols file
# (dpkg-gensymbols -c4). Then it unpacks the .deb files into a scratch root
# with dpkg-deb -x and the tarball elsewhere and builds the consumers against
# both. Last, makes the source tarball (the source-package preset), checks its
# layout, and from the unpacked tree builds and installs a release as the
# README says, with consumers against that install.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "Debian packages and tarball, lintian, dpkg-shlibdeps, consumers of the unpacked packages"
ci_install cmake ninja-build g++ pkg-config dpkg-dev debhelper lintian binutils file git

rm -rf build/package
cmake --workflow --preset package

version=$(sed -n 's/^#define QORMCOMMON_VERSION_STRING "\(.*\)"$/\1/p' \
  build/package/include/QORMCommon/Version.h)
soname=$(objdump -p build/package/libQORMCommon.so | awk '$1 == "SONAME" {print $2}')
# libQORMCommon.so.1 -> libqormcommon1, as Debian names a library's package.
runtime=$(printf '%s' "$soname" | sed 's/\.so\./ /' | awk '{print tolower($1) $2}')
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime_deb=build/package/${runtime}_${version}_${arch}.deb
dev_deb=build/package/libqormcommon-dev_${version}_${arch}.deb
dbgsym_deb=build/package/${runtime}-dbgsym_${version}_${arch}.deb

fail() { echo "packages: $*"; exit 1; }
for deb in "$runtime_deb" "$dev_deb" "$dbgsym_deb"; do
  [ -f "$deb" ] || fail "no package $deb (SONAME $soname)"
done
tarball=build/package/QORMCommon-${version}-Linux.tar.gz
[ -f "$tarball" ] || fail "no tarball"

echo "--- lintian --pedantic"
lintian --pedantic --display-info --fail-on error,warning,pedantic \
  "$runtime_deb" "$dev_deb" "$dbgsym_deb" || fail "lintian found errors, warnings or pedantic tags"

# Listings are searched with a grep that reads them whole: `grep -q` may quit
# at its first match, and the lister's SIGPIPE then fails the pipeline.
for deb in "$runtime_deb" "$dev_deb" "$dbgsym_deb"; do
  echo "--- $deb"
  dpkg-deb -f "$deb"
  dpkg-deb -c "$deb" | awk '{print "  " $1, $2, $6, $7, $8}'
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$deb is not Multi-Arch: same"
  dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep . && fail "$deb holds members not owned by root/root"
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

# The runtime's control files: shlibs, symbols, the trigger, no scripts.
dpkg-deb -e "$runtime_deb" "$root/control"
echo "--- $runtime_deb: control files"
ls "$root/control"
cat "$root/control/shlibs" "$root/control/triggers"
[ "$(cat "$root/control/shlibs")" = "libQORMCommon 1 $runtime (>= $version)" ] ||
  fail "shlibs is not 'libQORMCommon 1 $runtime (>= $version)'"
grep -x 'activate-noawait ldconfig' "$root/control/triggers" >/dev/null ||
  fail "no activate-noawait ldconfig trigger"
[ -s "$root/control/symbols" ] || fail "no symbols file"
for script in preinst postinst prerm postrm; do
  [ -e "$root/control/$script" ] && fail "the runtime has a $script script"
done

# Copyright (machine-readable, Expat, the MIT licence's name there) and
# changelog in each package; the debug package's documentation folder is a
# link to the runtime's, which it depends on, as Debian makes them.
dpkg-deb -x "$runtime_deb" "$root/deb"
dpkg-deb -x "$dev_deb" "$root/deb"
dpkg-deb -x "$dbgsym_deb" "$root/debug"
for package in "$runtime" libqormcommon-dev; do
  doc=$root/deb/usr/share/doc/$package
  head -n 1 "$doc/copyright" | grep -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' >/dev/null ||
    fail "$package: copyright is not machine-readable"
  grep -x 'License: Expat' "$doc/copyright" >/dev/null || fail "$package: copyright names no Expat (MIT) licence"
  zcat "$doc/changelog.gz" | head -n 1 | grep "^qormcommon ($version) " >/dev/null ||
    fail "$package: changelog.gz does not begin with $version"
done
[ "$(readlink "$root/debug/usr/share/doc/$runtime-dbgsym")" = "$runtime" ] ||
  fail "the debug package's documentation is no link to $runtime's"

# The library stripped, its debug information in the debug package under its
# build id.
library=$(find "$root/deb/usr/lib/$multiarch" -type f -name "$soname.*")
readelf -S "$library" | grep -E '\.debug_|\.symtab' && fail "the packaged library is not stripped"
build_id=$(readelf -n "$library" | awk '/Build ID:/ {print $3}')
debug=$root/debug/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
[ -f "$debug" ] || fail "no $debug for the library's build id $build_id"
readelf -S "$debug" | grep '\.debug_info' >/dev/null || fail "$debug holds no debug information"
echo "--- stripped library, debug information in $runtime-dbgsym by build id $build_id"

# Under /usr the .pc leaves the system folders out: -lQORMCommon alone.
pc_flags=$(PKG_CONFIG_PATH="$root/deb/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs QORMCommon |
  sed 's/ *$//')
echo "--- pkg-config --cflags --libs under /usr: $pc_flags"
[ "$pc_flags" = "-lQORMCommon" ] || fail "the .pc under /usr gives '$pc_flags', not -lQORMCommon"
# The CMake package names its include folder once.
includes=$(sed -n 's/^ *INTERFACE_INCLUDE_DIRECTORIES "\(.*\)"$/\1/p' \
  "$root/deb/usr/lib/$multiarch/cmake/QORMCommon/QORMCommonTargets.cmake")
# shellcheck disable=SC2016
[ "$includes" = '${_IMPORT_PREFIX}/include' ] || fail "the CMake package's include folders: $includes"

# A program linked against the packaged library depends on the runtime
# package, at the version the symbols file gives: dpkg-shlibdeps reads it
# from the package's DEBIAN/ folder, as in the build of a package that holds
# the library itself.
mkdir -p "$root/shlibdeps/debian/consumer/DEBIAN" "$root/shlibdeps/debian/consumer/usr/bin"
printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' >"$root/shlibdeps/debian/control"
dpkg-deb -R "$runtime_deb" "$root/shlibdeps/debian/$runtime"
c++ -std=c++11 test/consumer/main.cpp -I"$root/deb/usr/include" \
  -L"$root/deb/usr/lib/$multiarch" -lQORMCommon -o "$root/shlibdeps/debian/consumer/usr/bin/consumer"
depends=$(cd "$root/shlibdeps" &&
  dpkg-shlibdeps -O -l"debian/$runtime/usr/lib/$multiarch" debian/consumer/usr/bin/consumer 2>&1)
echo "--- dpkg-shlibdeps: $depends"
echo "$depends" | grep -E "^shlibs:Depends=(.*, )?$runtime \\(>= $version\\)(,|$)" >/dev/null ||
  fail "dpkg-shlibdeps gives no $runtime (>= $version)"

# One symbols file for every architecture: the library cross-built for a
# 32-bit and another 64-bit target matches it as strictly as the package
# build does (int64_t is long long on the one, long on the other).
ci_install g++-i686-linux-gnu g++-aarch64-linux-gnu
for target in i386:i686-linux-gnu arm64:aarch64-linux-gnu; do
  dir=build/symbols-${target%%:*}
  cmake -S . -B "$dir" -G Ninja --toolchain "cmake/toolchains/${target#*:}.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORM_BUILD_TESTS=OFF -DQORM_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$dir" --target QORMCommon >/dev/null
  dpkg-gensymbols -a"${target%%:*}" -p"$runtime" -v"$version" -c4 \
    -Idebian/libqormcommon1.symbols -e"$dir/libQORMCommon.so.$version" -O/dev/null -P"$root" ||
    fail "the symbols file does not match the ${target%%:*} library"
  echo "--- debian/libqormcommon1.symbols matches the ${target%%:*} library"
done

bash .ci/consumers.sh "$root/deb/usr"

# The binary tarball is a prefix: include/, lib/ and LICENSE right under one
# top folder; members in name order, each owned by 0/0.
echo "--- $tarball"
top=QORMCommon-${version}-Linux
tar -tvzf "$tarball" --numeric-owner
tops=$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u)
[ "$tops" = "$top" ] || fail "tarball top folders: $tops"
for member in LICENSE include/QORMCommon/QORMCommon.h "lib/$multiarch/$soname"; do
  tar -tzf "$tarball" | grep -x "$top/$member" >/dev/null || fail "tarball lacks $member under $top/"
done
tar -tvzf "$tarball" --numeric-owner | awk '$2 != "0/0"' | grep . && fail "tarball members not owned by 0/0"
# In name order: within each folder, every member after the one before it.
tar -tzf "$tarball" | LC_ALL=C awk '{
    path = $0; sub("/$", "", path)
    parent = path; sub("/[^/]*$", "", parent); if (parent == path) parent = ""
    if ((parent in last) && !(last[parent] < path)) { print "out of order: " $0; bad = 1 }
    last[parent] = path
  } END { exit bad }' || fail "tarball members not in name order"
mkdir "$root/binary"
tar -xzf "$tarball" -C "$root/binary"
bash .ci/consumers.sh "$root/binary/$top"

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
