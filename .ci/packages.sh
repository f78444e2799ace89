#!/usr/bin/env bash
# Builds the Debian source and binary packages and the binary tarball (the
# package preset) and checks them as a Debian maintainer would: the 3.0
# (quilt) source from the source tarball, its orig tarball that tarball byte
# for byte, with no build folder in it, under a snapshot version (this is no
# release commit); the test suite run inside dh_auto_test; lintian
# --pedantic on the source and the binary .changes with no error, warning or
# pedantic finding; the control files (shlibs, symbols, the ldconfig
# trigger, Multi-Arch); the stripped library and its debug information by
# build id; copyright and both changelogs; the dependency that
# dpkg-shlibdeps gives a program linked against the packaged library; the
# .pc file under /usr; the tarball's members, owners and LICENSE; the symbols
# file's versions (debian/update-symbols.sh --check), shown to fail on a
# scratch symbol that claims the last release; the producer string of
# Debian's default flags; the source package cross-built for i386 and arm64
# with nocheck. Then it unpacks the .deb files into a scratch root
# with dpkg-deb -x and the tarball elsewhere and builds the consumers against
# both, and runs the autopkgtest (debian/tests) on the packages. Makes the
# source tarball (the source-package preset), checks its layout, and from the
# unpacked tree builds and installs a release as the README says, with
# consumers against that install. Last, in a scratch clone, the release steps
# of CONTRIBUTING.md in their order (changelog, then tarball): the release's
# packages get the version <upstream>-1 with the published tarball as their
# orig tarball, the maintainer setting in the .dsc, the .changes and the
# .deb files, and DEB_BUILD_OPTIONS="noopt nocheck" compiles at -O0 alone
# with no test built.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "Debian packages and tarball, lintian, dpkg-shlibdeps, consumers of the unpacked packages"
ci_install cmake ninja-build g++ pkg-config dpkg-dev debhelper lintian binutils file git \
  libgtest-dev

rm -rf build/package
cmake --workflow --preset package

version=$(sed -n 's/^#define QORMCOMMON_VERSION_STRING "\(.*\)"$/\1/p' \
  build/package/include/QORMCommon/Version.h)
soname=$(objdump -p build/package/libQORMCommon.so | awk '$1 == "SONAME" {print $2}')
# libQORMCommon.so.1 -> libqormcommon1, as Debian names a library's package.
runtime=$(printf '%s' "$soname" | sed 's/\.so\./ /' | awk '{print tolower($1) $2}')
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
log=build/package/debian-build/build.log

fail() { echo "packages: $*"; exit 1; }
dscs=(build/package/qormcommon_*.dsc)
[ ${#dscs[@]} = 1 ] && [ -f "${dscs[0]}" ] || fail "not one .dsc: ${dscs[*]}"
dsc=${dscs[0]}
debian_version=$(sed -n 's/^Version: //p' "$dsc")
snapshot=${debian_version%-1}
echo "--- version $debian_version"
# No commit CI builds is a release's (debian/changelog's first entry is
# UNRELEASED until the release commit): a snapshot of HEAD, between the last
# release and the version being prepared.
[[ $snapshot =~ ^${version//./\\.}[~+]git[0-9]{8}\.[0-9a-f]{8,}$ ]] ||
  fail "$debian_version is no snapshot version of $version"
[[ $snapshot == *".$(git rev-parse --short=8 HEAD)" ]] || fail "$debian_version does not name HEAD"
dpkg --compare-versions "$debian_version" lt "$version-1" || fail "$debian_version sorts above $version-1"
released=$(sed -n 's/^## \([0-9][0-9.]*\) — [0-9-]*$/\1/p' CHANGELOG.md | head -n 1)
dpkg --compare-versions "$debian_version" gt "$released" || fail "$debian_version sorts below $released"
runtime_deb=build/package/${runtime}_${debian_version}_${arch}.deb
dev_deb=build/package/libqormcommon-dev_${debian_version}_${arch}.deb
dbgsym_deb=build/package/${runtime}-dbgsym_${debian_version}_${arch}.deb
source_changes=build/package/qormcommon_${debian_version}_source.changes
changes=build/package/qormcommon_${debian_version}_${arch}.changes

for file in "$runtime_deb" "$dev_deb" "$dbgsym_deb" "$source_changes" "$changes"; do
  [ -f "$file" ] || fail "no $file (SONAME $soname)"
done
tarball=build/package/QORMCommon-${version}-Linux.tar.gz
[ -f "$tarball" ] || fail "no tarball"

# The suite ran inside dh_auto_test, every test passed.
echo "--- dh_auto_test: $(grep -E '^[0-9]+% tests passed' "$log" || echo 'no test run')"
grep -E '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$log" >/dev/null ||
  fail "dh_auto_test ran no suite, or a test failed (see $log)"

for file in "$dsc" "$source_changes" "$changes"; do
  echo "--- $file"
  sed -n '/^Files:/,/^[^ F]/p' "$file" | sed '/^[^ F]/d'
done
grep -E '^Maintainer: ' "$dsc" "$changes" "$source_changes"

echo "--- lintian --pedantic --display-info on the source and the binary .changes"
lintian --pedantic --display-info --fail-on error,warning,pedantic \
  "$source_changes" "$changes" || fail "lintian found errors, warnings or pedantic tags"

# The source package: debian/ alone in the Debian tarball, no patch, and
# build folders in the unpacked tree never reach a source package built there.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
tar -tJf "build/package/qormcommon_${debian_version}.debian.tar.xz" | grep -v '^debian/' &&
  fail "the Debian tarball holds more than debian/"
tar -tJf "build/package/qormcommon_${debian_version}.debian.tar.xz" | grep '^debian/patches/' &&
  fail "the source package patches the orig tarball"
dpkg-source -x "$dsc" "$root/unpacked" >/dev/null
mkdir -p "$root/unpacked/build/package" "$root/unpacked/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"
cp "$runtime_deb" "$root/unpacked/build/package/"
echo built >"$root/unpacked/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/CMakeCache.txt"
(cd "$root" && dpkg-source -b unpacked >/dev/null) || fail "dpkg-source -b fails in a tree with build folders"
cmp <(tar -tJf "$root/qormcommon_${debian_version}.debian.tar.xz") \
  <(tar -tJf "build/package/qormcommon_${debian_version}.debian.tar.xz") ||
  fail "build folders changed the source package built in the tree"
echo "--- dpkg-source -b in a tree with build/ and obj-*/: the same source package"

# The producer string of the library under Debian's default flags: -O2, the
# flags dpkg-buildflags gives, none of the project's own hardening.
producer_of() {
  local debug
  debug=$(dpkg-deb -c "$1" | awk '{print $6}' | grep '\.debug$' | head -n 1)
  dpkg-deb --fsys-tarfile "$1" | tar -xOf - "$debug" >"$root/producer.debug"
  objdump --dwarf=info "$root/producer.debug" 2>/dev/null |
    sed -n 's/^.*DW_AT_producer.*: \(GNU C++.*\)$/\1/p' | sort -u
}
producer=$(producer_of "$dbgsym_deb")
echo "--- producer, default flags: $producer"
[ "$(wc -l <<<"$producer")" = 1 ] || fail "the compile units differ in their flags"
[ "$(grep -oE -- ' -O[0-9a-z]*' <<<"$producer" | tr -d ' ' | sort -u)" = -O2 ] ||
  fail "Debian's default flags give -O2 alone"
grep -- '-fstack-protector-strong' <<<"$producer" >/dev/null || fail "Debian's hardening did not reach the library"
grep -- '-fstack-clash-protection\|-fcf-protection=full' <<<"$producer" >/dev/null &&
  fail "the project's own hardening flags are on in the Debian build"

# The symbols file: each symbol at the version of the release that brought
# it, the version being prepared for those the last release lacks; a
# scratch symbol that claims the last release is caught.
debian/update-symbols.sh --check "$version" || fail "debian/libqormcommon1.symbols has wrong versions"
cp debian/libqormcommon1.symbols "$root/scratch.symbols"
printf ' (c++)"QORNScratch::Probe()@Base" %s\n' "$released" >>"$root/scratch.symbols"
if debian/update-symbols.sh --check "$version" "$root/scratch.symbols"; then
  fail "the symbols check passes a new symbol at $released"
fi
echo "--- the symbols check fails on the scratch symbol at $released, as it must"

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
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "$runtime (= $debian_version)" ] ||
  fail "development package must depend on $runtime (= $debian_version)"

# The runtime's control files: shlibs, symbols, the trigger, no scripts.
dpkg-deb -e "$runtime_deb" "$root/control"
echo "--- $runtime_deb: control files"
ls "$root/control"
cat "$root/control/shlibs" "$root/control/triggers"
[ "$(cat "$root/control/shlibs")" = "libQORMCommon 1 $runtime (>= $snapshot)" ] ||
  fail "shlibs is not 'libQORMCommon 1 $runtime (>= $snapshot)'"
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
  zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -F "qormcommon ($debian_version) " >/dev/null ||
    fail "$package: changelog.Debian.gz does not begin with $debian_version"
  zcmp "$doc/changelog.gz" CHANGELOG.md || fail "$package: changelog.gz is not CHANGELOG.md"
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
# The highest version, in the symbols file, of the library's symbols the
# program imports.
needed=$(nm -D --undefined-only "$root/shlibdeps/debian/consumer/usr/bin/consumer" |
  awk '{print $NF}' | sed 's/@.*//' | c++filt | sort -u |
  awk 'FNR == NR { name = $0; sub(/^ \([^)]*\)"/, "", name); version = name
         sub(/@Base" [^ ]+$/, "", name); sub(/^.* /, "", version); seen[name] = version; next }
       ($0 in seen) { print seen[$0] }' debian/libqormcommon1.symbols - | sort -V | tail -n 1)
echo "$depends" | grep -E "^shlibs:Depends=(.*, )?$runtime \\(>= $needed\\)(,|$)" >/dev/null ||
  fail "dpkg-shlibdeps gives no $runtime (>= $needed)"

# The source package cross-built for a 32-bit and another 64-bit target, as
# Debian cross-builds (-a ARCH, the cross and nocheck profiles, nocheck: no
# test built): dh_makeshlibs -c4 holds each library to the one symbols file
# (int64_t is long long on the one, long on the other); the 32-bit build
# compiles with 64-bit file offsets.
# The targets' C and C++ runtimes from Debian's multiarch packages, which
# dpkg-shlibdeps reads the packages' dependencies from.
added=0
for target in i386 arm64; do
  if ! dpkg --print-foreign-architectures | grep -x "$target" >/dev/null; then
    dpkg --add-architecture "$target"
    added=1
  fi
done
[ $added = 0 ] || apt-get update -qq
ci_install g++-i686-linux-gnu g++-aarch64-linux-gnu \
  libc6:i386 libstdc++6:i386 libgcc-s1:i386 libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64
for target in i386 arm64; do
  dir=$root/cross-$target
  mkdir -p "$dir"
  dpkg-source -x "$dsc" "$dir/source" >/dev/null 2>&1
  (cd "$dir/source" && DEB_BUILD_OPTIONS="nocheck parallel=$CMAKE_BUILD_PARALLEL_LEVEL" \
    dpkg-buildpackage --no-sign -a"$target" -Pcross,nocheck -b >"$dir/build.log" 2>&1) || {
    tail -n 40 "$dir/build.log"; fail "the $target cross build of the source package failed"; }
  [ -f "$dir/${runtime}_${debian_version}_$target.deb" ] || fail "no $target runtime package"
  dpkg-deb -f "$dir/${runtime}_${debian_version}_$target.deb" Depends | grep -E '(^|, )libc6 \(>= ' >/dev/null ||
    fail "the $target runtime package does not depend on libc6"
  grep -E 'qorm_test|gtest' "$dir/build.log" >/dev/null && fail "the $target build with nocheck built tests"
  grep -E "ninja -j$CMAKE_BUILD_PARALLEL_LEVEL -v" "$dir/build.log" >/dev/null ||
    fail "the $target build did not take parallel=$CMAKE_BUILD_PARALLEL_LEVEL"
  if [ $target = i386 ]; then
    compiles=$(grep -c -- '-c .*\.cpp' "$dir/build.log")
    [ "$(grep -- '-c .*\.cpp' "$dir/build.log" | grep -c -- '-D_FILE_OFFSET_BITS=64')" = "$compiles" ] ||
      fail "the i386 build compiles without 64-bit file offsets"
  fi
  echo "--- $target: packages cross-built from the source package, symbols file matched (-c4), no test built"
done
# The native build ran the suite with parallel=N jobs.
grep -E "ctest --output-on-failure -j$CMAKE_BUILD_PARALLEL_LEVEL\$" "$log" >/dev/null ||
  fail "dh_auto_test did not take parallel=$CMAKE_BUILD_PARALLEL_LEVEL"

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

# The autopkgtest (debian/tests) on the packages built, in a throwaway chroot
# of this machine's Debian release made by mmdebstrap (root's
# autopkgtest-virt-chroot: the chroot is removed afterwards).
ci_install autopkgtest mmdebstrap
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "--- autopkgtest in a $suite chroot"
mmdebstrap --quiet --variant=apt --include=build-essential,cmake,ninja-build,pkg-config,gpgv,apt-utils \
  "$suite" "$root/chroot" || fail "mmdebstrap could not make a $suite chroot"
autopkgtest "$changes" -- chroot "$root/chroot" >"$root/autopkgtest.log" 2>&1 || {
  cat "$root/autopkgtest.log"; fail "the autopkgtest failed"; }
awk '/@@@@ summary/ { on = 1; print; next } on && /^autopkgtest \[/ { exit } on' "$root/autopkgtest.log"
grep -E '^consumer +PASS$' "$root/autopkgtest.log" >/dev/null || fail "the autopkgtest did not pass"
rm -rf "$root/chroot"

# The release steps of CONTRIBUTING.md, "Making a release", in their order,
# in a scratch clone of HEAD for the version being prepared: the changelog
# (CHANGELOG.md dated, debian/changelog's first entry released), the commit,
# then the source tarball; the packages of that commit are the release's.
echo "--- the release steps for $version in a scratch clone"
release=$root/release/QORMCommon
git clone --quiet . "$release"
today=$(date -u +%Y-%m-%d)
(
  cd "$release"
  git config user.name "QORMCommon CI"
  git config user.email "ci@qormcommon.invalid"
  # 2. CHANGELOG.md: the Unreleased section gets the version and the date,
  # an empty Unreleased section above it.
  sed -i "0,/^## Unreleased\$/s//## Unreleased\\n\\n## $version — $today/" CHANGELOG.md
  # 5. debian/changelog's first entry released (dch -r): a distribution and
  # the date.
  sed -i "1s/) UNRELEASED;/) unstable;/" debian/changelog
  sed -i "0,/^ -- \\(.*\\)  .*\$/s// -- \\1  $(LC_ALL=C date -u -R)/" debian/changelog
  git commit --quiet -am "Release $version"
  # 6. The source tarball, and the packages, from the release commit. noopt:
  # -O0 and nothing else; nocheck: no test built.
  cmake --workflow --preset source-package >/dev/null
  QORM_PACKAGE_MAINTAINER="Release Manager <release@qormcommon.invalid>" \
    DEB_BUILD_OPTIONS="noopt nocheck" cmake --workflow --preset package >"$root/release.log" 2>&1 || {
    tail -n 40 "$root/release.log"; exit 1; }
) || fail "the release steps failed"
published=$release/build/source-package/QORMCommon-$version.tar.gz
out=$release/build/package
[ -f "$out/qormcommon_$version-1.dsc" ] || fail "the release commit gave no qormcommon_$version-1.dsc: $(ls "$out"/*.dsc)"
cmp "$published" "$out/qormcommon_$version.orig.tar.gz" ||
  fail "the orig tarball is not the published source tarball"
echo "--- $version-1: qormcommon_$version.orig.tar.gz is QORMCommon-$version.tar.gz, $(cut -c1-16 <"$published.sha256")..."
# The published tarball, unpacked, builds the release's version.
mkdir "$root/published"
tar -xzf "$published" -C "$root/published"
[ "$(dpkg-parsechangelog -l "$root/published/QORMCommon-$version/debian/changelog" -S Version)" = "$version-1" ] &&
  [ "$(dpkg-parsechangelog -l "$root/published/QORMCommon-$version/debian/changelog" -S Distribution)" != UNRELEASED ] ||
  fail "the published tarball's debian/changelog is not that of $version-1"
for file in "$out/qormcommon_$version-1.dsc" "$out/qormcommon_$version-1_source.changes" \
  "$out/qormcommon_$version-1_$arch.changes"; do
  grep -x 'Maintainer: Release Manager <release@qormcommon.invalid>' "$file" >/dev/null ||
    fail "$(basename "$file"): the maintainer setting did not reach it"
done
for deb in "$out"/*.deb; do
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "Release Manager <release@qormcommon.invalid>" ] ||
    fail "$(basename "$deb"): the maintainer setting did not reach it"
done
echo "--- the maintainer setting in the .dsc, both .changes and the .deb files"
grep -E 'qorm_test|gtest' "$release"/build/package/debian-build/build.log >/dev/null &&
  fail "nocheck built tests"
noopt=$(producer_of "$out/${runtime}-dbgsym_$version-1_$arch.deb")
echo "--- producer, noopt: $noopt"
[ "$(grep -oE -- ' -O[0-9a-z]*' <<<"$noopt" | tr -d ' ' | sort -u)" = -O0 ] ||
  fail "noopt gives other optimisation levels than -O0"
