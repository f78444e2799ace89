#!/usr/bin/env bash
# The Debian source package and the packages built from it, as a Debian
# maintainer makes them (cmake/DebianPackages.cmake runs it in a clone):
#
#   DebianSource.sh SOURCE_DIR SCRATCH UPSTREAM JOBS
#
# 1. The version. The tree is the release UPSTREAM when debian/changelog's
#    first entry is UPSTREAM-<revision> for a distribution (not UNRELEASED),
#    HEAD is the commit that last changed debian/changelog, the tracked files
#    are as committed and the clone is not shallow. Any other tree is a
#    snapshot, UPSTREAM~git<date>.<hash> (UPSTREAM+git<date>.<hash> once
#    UPSTREAM is released), date and abbreviated hash of HEAD: it sorts above
#    the last release and below the next, and two commits never share it.
# 2. The orig tarball qormcommon_<version>.orig.tar.gz: the source tarball
#    of the tree (cmake/SourcePackage.cmake, the source-package preset's
#    recipe), byte for byte.
# 3. Unpacked into SCRATCH/qormcommon-<version>/; for a snapshot its
#    debian/changelog gets the snapshot's entry (in place of an UNRELEASED
#    first entry, whose lines it keeps, or above a released one).
# 4. dpkg-buildpackage there builds the source package (3.0 (quilt)) and the
#    binary packages, after the source-only upload's .changes.
#
# QORM_PACKAGE_MAINTAINER, when set, is the Maintainer of the .dsc, both
# .changes files and (debian/rules) the .deb files, and signs the snapshot
# entry. SOURCE_DATE_EPOCH dates the snapshot entry. DEB_BUILD_OPTIONS and
# DEB_BUILD_PROFILES reach dpkg-buildpackage as they are (nocheck leaves the
# tests out). Prints the Debian version as its last line.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 SOURCE_DIR SCRATCH UPSTREAM JOBS" >&2; exit 2; }
source_dir=$1
scratch=$2
upstream=$3
jobs=$4
git=${GIT:-git}
here=$(cd "$(dirname "$0")" && pwd)
g() { "$git" -C "$source_dir" "$@"; }

changelog=$source_dir/debian/changelog
# The entries' headers as "VERSION DISTRIBUTION", newest first.
headers=$(sed -n 's/^qormcommon (\([^)]*\)) \([^;]*\);.*$/\1 \2/p' "$changelog")
read -r first_version first_dist <<<"$(head -n 1 <<<"$headers")"

head=$(g rev-parse HEAD)
release=no
if [ "${first_version%-*}" = "$upstream" ] && [ "$first_dist" != UNRELEASED ] &&
  [ "$(g log -1 --format=%H -- debian/changelog)" = "$head" ] &&
  [ -z "$(g status --porcelain --untracked-files=no)" ] &&
  [ "$(g rev-parse --is-shallow-repository)" = false ]; then
  release=yes
fi

if [ $release = yes ]; then
  version=$upstream
  debian_version=$first_version
else
  separator='~'
  while read -r entry_version entry_dist; do
    if [ "${entry_version%-*}" = "$upstream" ] && [ "$entry_dist" != UNRELEASED ]; then
      separator='+'
    fi
  done <<<"$headers"
  date=$(TZ=UTC g log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
  version=$upstream${separator}git$date.$(g rev-parse --short=8 HEAD)
  debian_version=$version-1
  if [ -n "$(g status --porcelain --untracked-files=no)" ]; then
    echo "warning: uncommitted changes are packed too, under the version of HEAD ($version)" >&2
  fi
fi
echo "Debian version $debian_version ($([ $release = yes ] && echo release || echo snapshot) of $head)"

maintainer=${QORM_PACKAGE_MAINTAINER:-}
if [ -z "$maintainer" ]; then
  maintainer=$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control" | head -n 1)
fi

# The orig tarball: the source tarball, made as the source-package preset
# makes it.
cmake -DGIT="$git" -DSOURCE_DIR="$source_dir" -DNAME="QORMCommon-$upstream" \
  -DOUT_DIR="$scratch/source" -P "$here/SourcePackage.cmake" >/dev/null
orig=$scratch/qormcommon_$version.orig.tar.gz
cp "$scratch/source/QORMCommon-$upstream.tar.gz" "$orig"

tree=$scratch/qormcommon-$version
# Modes from the tarball less 022, whoever unpacks it: root would keep git
# archive's group-writable modes and another user drop them under the umask,
# and the Debian tarball records them.
(umask 022 && tar --no-same-permissions --no-same-owner -xzf "$orig" -C "$scratch")
mv "$scratch/QORMCommon-$upstream" "$tree"

if [ $release = no ]; then
  stamp=$(LC_ALL=C date -u -R -d "@${SOURCE_DATE_EPOCH:-$(g log -1 --format=%ct HEAD)}")
  note="  * Snapshot of commit $head, not a release."
  if [ "$first_dist" = UNRELEASED ]; then
    # The first entry becomes the snapshot's: header, a line and trailer.
    awk -v header="qormcommon ($debian_version) unstable; urgency=medium" \
      -v note="$note" -v trailer=" -- $maintainer  $stamp" '
      NR == 1 { print header; next }
      NR == 2 { print; print note; next }
      !done && /^ -- / { print trailer; done = 1; next }
      { print }' "$changelog" >"$tree/debian/changelog"
  else
    { printf 'qormcommon (%s) unstable; urgency=medium\n\n%s\n\n -- %s  %s\n\n' \
        "$debian_version" "$note" "$maintainer" "$stamp"
      cat "$changelog"; } >"$tree/debian/changelog"
  fi
  # The symbols new in UPSTREAM, which a snapshot before it has already:
  # UPSTREAM~ is below every UPSTREAM~git snapshot and above the last
  # release, so what a program built against the snapshot needs is met by
  # the snapshot, never by the release without them. (Left at UPSTREAM,
  # above the snapshot's own version, dpkg-gensymbols would write the
  # snapshot's version with its Debian revision.)
  if [ "$separator" = "~" ]; then
    sed -i "s/^\( .*\) ${upstream//./\\.}\$/\1 $upstream~/" "$tree/debian/libqormcommon1.symbols"
  fi
fi

options=()
if [ -n "${QORM_PACKAGE_MAINTAINER:-}" ]; then
  options=("--source-option=-DMaintainer=$maintainer" "--changes-option=-DMaintainer=$maintainer")
fi
# The source upload first (its .changes and .buildinfo), then the whole
# build, which makes the same source package again and the binaries.
(cd "$tree" && dpkg-buildpackage --no-sign --build=source "${options[@]}")
(cd "$tree" && dpkg-buildpackage --no-sign -j"$jobs" "${options[@]}")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
[ -f "$scratch/qormcommon_${debian_version}_$arch.changes" ] || {
  echo "no qormcommon_${debian_version}_$arch.changes" >&2; exit 1; }
echo "$debian_version"
