#!/usr/bin/env bash
# Reproducible builds: the Debian packages, the source package and the binary
# tarball (the package workflow, without the test suite: nocheck), the source tarball (the source-package workflow) and the API
# reference (the docs workflow) are built from the commit checked out, once
# as a reference and once for each way two builders differ:
#
#   umask 027, umask 077     the clone and the build under that umask
#   user                     an unprivileged user (nobody) with a HOME of its
#                            own, instead of root
#   path                     a build folder with a path three times as long,
#                            another time zone and locale, later
#   tmpfs                    the clone and the build on a tmpfs instead of disk
#   dirent order             the clone seen through disorderfs
#                            --shuffle-dirents=yes (every listing shuffled)
#
# The reference is root's build on disk, in a short folder, under umask 022,
# in UTC and the C locale. The SHA-256 of the library, of each .deb file, of
# both tarballs and of every page of the API reference must be the same in
# every build. A variation the machine does not allow (tmpfs and another user
# need root; disorderfs needs /dev/fuse and a working FUSE mount) is left out
# and named as such; the others still run. SOURCE_DATE_EPOCH is left unset,
# so the packages take the commit's time. Run from .ci/run, or alone as
# `bash .ci/reproducible.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

ci_stage "reproducible packages, tarballs and API reference: builds of one commit by builders that differ"
ci_install cmake ninja-build g++ pkg-config dpkg-dev debhelper binutils file git doxygen

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "ci: uncommitted changes are not part of this check; building $commit"
fi
unset SOURCE_DATE_EPOCH
# The test suite does not change what is packaged; the packages stage runs it.
export DEB_BUILD_OPTIONS=nocheck
umask 022

# On the file system of the repository (disk, as a rule), not in /tmp, which
# may be a tmpfs itself.
work=$PWD/build/reproducible
mounts=()
cleanup() {
  local mount
  for mount in "${mounts[@]}"; do
    fusermount -u "$mount" 2>/dev/null || umount "$mount" 2>/dev/null || true
  done
  rm -rf "$work" ${user_root:+"$user_root"}
}
user_root=""
trap cleanup EXIT
cleanup
mkdir -p "$work"
chmod 755 "$work"

skipped=()
ran=()

# build NAME DIR [OPTION...]: clones the commit into DIR, builds the packages,
# the source tarball and the API reference there and writes $work/NAME.sha256,
# names relative to DIR/build. Options: umask=MASK, user (as nobody), tmpfs
# (DIR on a tmpfs of its own), shuffle (DIR through disorderfs), tz=ZONE,
# locale=LOCALE.
build() {
  local name=$1 dir=$2
  shift 2
  local mask=022 user="" fs="" shuffle="" tz=UTC locale=C option
  for option in "$@"; do
    case $option in
      umask=*) mask=${option#umask=} ;;
      user) user=nobody ;;
      tmpfs) fs=tmpfs ;;
      shuffle) shuffle=yes ;;
      tz=*) tz=${option#tz=} ;;
      locale=*) locale=${option#locale=} ;;
    esac
  done
  mkdir -p "$dir"
  if [ -n "$fs" ]; then
    mount -t tmpfs -o size=2g,mode=755 tmpfs "$dir"
    mounts+=("$dir")
  fi
  local tree=$dir
  if [ -n "$shuffle" ]; then
    tree=$dir.shuffled
    mkdir -p "$tree"
  fi
  # The clone, under the build's umask (its files' modes come from it).
  (umask "$mask" && git clone --quiet --no-hardlinks --no-checkout . "$dir/QORMCommon" &&
    git -C "$dir/QORMCommon" checkout --quiet --detach "$commit")
  if [ -n "$shuffle" ]; then
    disorderfs --shuffle-dirents=yes --quiet "$dir" "$tree" >/dev/null
    mounts+=("$tree")
  fi
  local home=$dir.home
  mkdir -p "$home"
  local run=()
  if [ -n "$user" ]; then
    chown -R "$user": "$dir/QORMCommon" "$home"
    chmod 700 "$home"
    run=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  fi
  # shellcheck disable=SC2016
  if ! "${run[@]}" env HOME="$home" TZ="$tz" LC_ALL="$locale" bash -c '
      set -e
      umask "$1"
      cd "$2"
      cmake --workflow --preset package
      cmake --workflow --preset source-package
      cmake --workflow --preset docs' _ "$mask" "$tree/QORMCommon" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    echo "ci: the build '$name' in $tree failed"
    exit 1
  fi
  local out=$tree/QORMCommon/build
  (cd "$out" && sha256sum package/libQORMCommon.so.*.*.* package/*.deb \
    package/*.dsc package/*.debian.tar.xz package/*.tar.gz source-package/*.tar.gz) >"$work/$name.sha256"
  # The API reference as one sum, over its pages' sums in name order.
  (cd "$out/docs/docs" && find html -type f | LC_ALL=C sort | xargs sha256sum |
    sha256sum | sed 's|-$|docs/html/ (every page)|') >>"$work/$name.sha256"
  echo "$out" >"$work/$name.out"
  ran+=("$name")
}

# skip NAME REASON
skip() {
  skipped+=("$1: $2")
  echo "ci: not varied: $1 ($2)"
}

build reference "$work/r"
build "umask 027" "$work/u27" umask=027
build "umask 077" "$work/u77" umask=077
if [ "$(id -u)" = 0 ] && getent passwd nobody >/dev/null; then
  user_dir=$work/user
  if ! setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups test -x "$work"; then
    # The clone lies in a folder that nobody may not enter: that build goes
    # to a folder of its own under /var/tmp (disk, as a rule).
    user_root=$(mktemp -d /var/tmp/qorm-reproducible.XXXXXX)
    chmod 755 "$user_root"
    user_dir=$user_root/user
  fi
  build "user nobody" "$user_dir" user
else
  skip user "switching to another user needs root"
fi
build "path, time zone, locale" "$work/a/much/longer/path/to/the/build/folder/of/QORMCommon" \
  tz=XYZ-14 locale=C.UTF-8
if [ "$(id -u)" = 0 ] && mkdir -p "$work/probe" && mount -t tmpfs tmpfs "$work/probe" 2>/dev/null; then
  umount "$work/probe"
  build tmpfs "$work/tmpfs" tmpfs
else
  skip tmpfs "mounting a tmpfs needs root and the right to mount"
fi
if [ ! -c /dev/fuse ]; then
  skip "dirent order" "no /dev/fuse for disorderfs"
else
  ci_install disorderfs
  mkdir -p "$work/probe-fuse" "$work/probe-fuse.seen"
  if disorderfs --shuffle-dirents=yes --quiet "$work/probe-fuse" "$work/probe-fuse.seen" >/dev/null 2>&1; then
    fusermount -u "$work/probe-fuse.seen"
    build "dirent order" "$work/shuffle" shuffle
  else
    skip "dirent order" "disorderfs cannot mount here"
  fi
fi

echo "--- $commit: the reference build's files"
cat "$work/reference.sha256"
echo "--- every build: the sum of its files' sums"
printf '%-26s %-64s %s\n' build "sha256 of the list above" result
failed=0
for name in "${ran[@]}"; do
  if cmp -s "$work/reference.sha256" "$work/$name.sha256"; then
    result=same
  else
    result=DIFFERS
    failed=1
  fi
  printf '%-26s %s %s\n' "$name" "$(sha256sum <"$work/$name.sha256" | cut -c1-64)" "$result"
done
for line in "${skipped[@]}"; do
  echo "not varied: $line"
done

if [ "$failed" = 1 ]; then
  first=$(cat "$work/reference.out")
  for name in "${ran[@]}"; do
    cmp -s "$work/reference.sha256" "$work/$name.sha256" && continue
    other=$(cat "$work/$name.out")
    echo "--- the build '$name' differs:"
    diff "$work/reference.sha256" "$work/$name.sha256" || true
    # What differs inside: the members of each archive, with modes and times.
    while read -r _ file; do
      if ! cmp -s "$first/$file" "$other/$file" 2>/dev/null; then
        case $file in
          *.deb) diff <(dpkg-deb -I "$first/$file"; dpkg-deb -c "$first/$file") \
            <(dpkg-deb -I "$other/$file"; dpkg-deb -c "$other/$file") || true ;;
          *.tar.gz) diff <(tar -tvzf "$first/$file") <(tar -tvzf "$other/$file") || true ;;
          docs/*) diff -rq "$first/docs/docs/html" "$other/docs/docs/html" || true ;;
        esac
      fi
    done <"$work/reference.sha256"
  done
  echo "ci: builds of $commit are not the same"
  exit 1
fi
echo "ci: ${#ran[@]} builds give the same $(wc -l <"$work/reference.sha256") files"
